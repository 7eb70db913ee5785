/*
 * Declares a handle to one browser window, holding only a reference to it and the browser to ask.
 * Answers are not kept, so two calls of getAllTabs ask twice and may give different tabs.
 */
#pragma once

#include <Foundation/NSObject.h>
#include <SafariServices/NativeMessaging.h>
#include <SafariServices/SFSafariBrowser.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class SFSafariTab;

// A browser window.
class SFSafariWindow : public NSObject {
public:
    SFSafariWindow(platform::NativeMessaging::WindowReference reference,
                   std::shared_ptr<platform::SafariBrowser> browser)
        : _reference(reference), _browser(std::move(browser)) {}

    void getActiveTab(std::function<void(std::shared_ptr<SFSafariTab>)> completion) const;
    // In the browser's order; empty when there are none.
    void getAllTabs(std::function<void(std::vector<std::shared_ptr<SFSafariTab>>)> completion) const;

    const platform::NativeMessaging::WindowReference& reference() const { return _reference; }
    std::string description() const;

private:
    // Set at construction and sent along with both requests to say which window is meant.
    platform::NativeMessaging::WindowReference _reference;
    std::shared_ptr<platform::SafariBrowser> _browser;
};
