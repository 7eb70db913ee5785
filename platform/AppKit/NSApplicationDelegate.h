#pragma once

#include <Foundation/NotificationCenter.h>
#include <Foundation/URL.h>

#include <memory>
#include <vector>

class NSApplication;
class NSMenu;

enum class NSApplicationTerminateReply : int { terminateCancel = 0, terminateNow = 1, terminateLater = 2 };

// What the application tells its delegate. Every callback has an empty default.
class NSApplicationDelegate {
public:
    virtual ~NSApplicationDelegate() = default;

    virtual void applicationWillFinishLaunching(const NSNotification&) {}
    virtual void applicationDidFinishLaunching(const NSNotification&) {}
    // Links and files opened with the application (the command line's, at launch).
    virtual void applicationOpenURLs(NSApplication&, const std::vector<URL>&) {}
    // The menu of the application's Dock tile, asked for each time it opens; none: the
    // system's items only.
    virtual std::shared_ptr<NSMenu> applicationDockMenu(NSApplication&) { return nullptr; }
    virtual void applicationDidBecomeActive(const NSNotification&) {}
    virtual void applicationDidResignActive(const NSNotification&) {}
    // Asked on every quit request; terminateLater must be followed by
    // NSApplication::replyToApplicationShouldTerminate.
    virtual NSApplicationTerminateReply applicationShouldTerminate(NSApplication&) {
        return NSApplicationTerminateReply::terminateNow;
    }
    virtual void applicationWillTerminate(const NSNotification&) {}

    // The user re-opens the running application (a click on its Dock icon, a second start
    // without documents). False stops the application's own reaction; true lets it open
    // an untitled document when no window is visible.
    virtual bool applicationShouldHandleReopen(NSApplication&, bool /*hasVisibleWindows*/) { return true; }
    // Opens an untitled document; true when one was opened.
    virtual bool applicationOpenUntitledFile(NSApplication&) { return false; }
};
