#pragma once

#include <Foundation/NSObject.h>
#include <Foundation/PropertyList.h>
#include <SafariServices/SFSafariPage.h>
#include <SafariServices/SFSafariWindow.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What an extension answers the browser. The browser may make a new handler for every
// occasion and call several at once, each on a thread of DispatchQueue::global().
class SFSafariExtensionHandler : public NSObject {
public:
    using ValidationHandler = std::function<void(bool enabled, std::string badgeText)>;
    using ContextMenuValidationHandler =
        std::function<void(bool shouldHide, std::optional<std::string> text)>;

    // A message from the extension's script in a page.
    virtual void messageReceivedWithName(const std::string& name, const std::shared_ptr<SFSafariPage>& page,
                                         const std::optional<PropertyListValue::Dictionary>& userInfo);
    // A choice of one of the extension's context-menu items; the payload comes from the page's script.
    virtual void
    contextMenuItemSelectedWithCommand(const std::string& command, const std::shared_ptr<SFSafariPage>& page,
                                       const std::optional<PropertyListValue::Dictionary>& userInfo);
    virtual void toolbarItemClickedInWindow(const std::shared_ptr<SFSafariWindow>& window);
    // Whether a context-menu item is hidden (and a title to show instead), answered once.
    virtual void
    validateContextMenuItemWithCommand(const std::string& command, const std::shared_ptr<SFSafariPage>& page,
                                       const std::optional<PropertyListValue::Dictionary>& userInfo,
                                       ContextMenuValidationHandler validationHandler);
    // Whether the toolbar item is enabled, and its badge text, answered once.
    virtual void validateToolbarItemInWindow(const std::shared_ptr<SFSafariWindow>& window,
                                             ValidationHandler validationHandler);
};
