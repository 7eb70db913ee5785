/*
 * Declares a handle to one browser tab: a reference that says which tab is meant, and the browser
 * to ask about it. Nothing of the answers is kept, so each getter call sends a new request.
 */
#pragma once

#include <Foundation/NSObject.h>
#include <SafariServices/NativeMessaging.h>
#include <SafariServices/SFSafariBrowser.h>

#include <functional>
#include <memory>
#include <string>

class SFSafariPage;
class SFSafariWindow;

// A tab of a browser window.
class SFSafariTab : public NSObject {
public:
    SFSafariTab(platform::NativeMessaging::TabReference reference,
                std::shared_ptr<platform::SafariBrowser> browser)
        : _reference(reference), _browser(std::move(browser)) {}

    void getActivePage(std::function<void(std::shared_ptr<SFSafariPage>)> completion) const;
    void getContainingWindow(std::function<void(std::shared_ptr<SFSafariWindow>)> completion) const;

    const platform::NativeMessaging::TabReference& reference() const { return _reference; }
    std::string description() const;

private:
    platform::NativeMessaging::TabReference _reference;
    // Shared with the pages and windows made from this tab's replies.
    std::shared_ptr<platform::SafariBrowser> _browser;
};
