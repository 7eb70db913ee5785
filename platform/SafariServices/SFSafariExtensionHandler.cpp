/*
 * Gives the events of an extension their default answers, so a subclass overrides only those it
 * needs: messages, menu choices and toolbar clicks are ignored, while both validations answer
 * before they return.
 */
#include <SafariServices/SFSafariExtensionHandler.h>

void SFSafariExtensionHandler::messageReceivedWithName(const std::string&,
                                                       const std::shared_ptr<SFSafariPage>&,
                                                       const std::optional<PropertyListValue::Dictionary>&) {}

void SFSafariExtensionHandler::contextMenuItemSelectedWithCommand(
    const std::string&, const std::shared_ptr<SFSafariPage>&,
    const std::optional<PropertyListValue::Dictionary>&) {}

void SFSafariExtensionHandler::toolbarItemClickedInWindow(const std::shared_ptr<SFSafariWindow>&) {}

void SFSafariExtensionHandler::validateContextMenuItemWithCommand(
    const std::string&, const std::shared_ptr<SFSafariPage>&,
    const std::optional<PropertyListValue::Dictionary>&, ContextMenuValidationHandler validationHandler) {
    // False stands for shouldHide, so the item stays visible, and no replacement title is given.
    validationHandler(false, std::nullopt);
}

void SFSafariExtensionHandler::validateToolbarItemInWindow(const std::shared_ptr<SFSafariWindow>&,
                                                           ValidationHandler validationHandler) {
    // The result travels only through this call, so even the default has to make it.
    validationHandler(true, "");
}
