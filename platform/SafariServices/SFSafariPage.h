#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/PropertyList.h>
#include <SafariServices/NativeMessaging.h>
#include <SafariServices/SFSafariBrowser.h>
#include <SafariServices/SFSafariPageProperties.h>

#include <functional>
#include <memory>
#include <string>

class SFSafariTab;

// A document in a tab of the browser, where the extension's script runs. Every getter of
// the browser's objects asks the browser and completes later on a thread of
// DispatchQueue::global(), with nothing when the browser has no such object or gives no
// answer in time.
class SFSafariPage : public NSObject {
public:
    SFSafariPage(platform::NativeMessaging::PageReference reference,
                 std::shared_ptr<platform::SafariBrowser> browser)
        : _reference(reference), _browser(std::move(browser)) {}

    void getContainingTab(std::function<void(std::shared_ptr<SFSafariTab>)> completion) const;
    void getProperties(std::function<void(std::shared_ptr<SFSafariPageProperties>)> completion) const;
    // Sends a message to the extension's script in the page.
    void dispatchMessageToScript(const std::string& name,
                                 const PropertyListValue::Dictionary& userInfo) const;

    const platform::NativeMessaging::PageReference& reference() const { return _reference; }
    std::string description() const;

private:
    platform::NativeMessaging::PageReference _reference;
    std::shared_ptr<platform::SafariBrowser> _browser;
};
