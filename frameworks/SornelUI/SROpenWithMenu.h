#pragma once

#include <AppKit/NSMenu.h>
#include <Foundation/URL.h>

#include <memory>
#include <string>
#include <vector>

// The applications that can open a file, as a menu: the desktop's default application
// for the file's type first, then the others by name. Each item sends the action to the
// target with the file URL of the application's desktop entry as represented object
// (a URL). Built from the desktop entries, mimeapps.list and the shared MIME database.
class SROpenWithMenu : public NSMenu {
public:
    SROpenWithMenu(const URL& url, const std::shared_ptr<NSObject>& target, Selector action);

    struct Application {
        std::string name;
        URL desktopEntry;
    };
    // The applications for the file, default first: what the menu lists.
    static std::vector<Application> applications(const URL& fileURL);
};
