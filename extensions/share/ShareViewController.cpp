/*
 * Passes shared URLs on as hand-off links while the view would be loading, then completes the
 * extension request. The first input item supplies the attachments, and each is loaded on its own
 * callback. The send and cancel actions just end the request.
 */
#include "ShareViewController.h"

#include "HandOffURL.h"

#include <AppKit/NSWorkspace.h>
#include <Foundation/NSExtensionContext.h>
#include <QXCore/QXLog.h>

namespace {

constexpr long userCancelledError = 3072;

} // namespace

void ShareViewController::loadView() {
    auto context = extensionContext();
    if (!context)
        return;
    const auto& inputItems = context->inputItems();
    // The cast gives null when the first item is of another type, which ends the request like an
    // empty list.
    auto item = inputItems.empty() ? nullptr : std::dynamic_pointer_cast<NSExtensionItem>(inputItems.front());
    if (!item) {
        context->completeRequest({});
        return;
    }
    const auto& attachments = item->attachments();
    if (attachments.empty()) {
        QXLog("No Attachments");
        context->completeRequest({});
        return;
    }
    // The callback captures nothing, so it may run after this controller is gone.
    for (const auto& attachment : attachments)
        attachment->loadObject<URL>([](std::optional<URL> url, std::optional<NSError>) {
            if (!url)
                return;
            if (auto handOff = HandOffURL::shareURL(*url))
                NSWorkspace::shared()->open(*handOff);
        });
    QXLog("Attachments = {}", description(attachments));
    // The loads started above are not awaited: each one that yields a link hands it off.
    context->completeRequest({});
}

// Completes with one empty item; the links themselves go out in loadView.
void ShareViewController::send(const std::shared_ptr<void>&) {
    if (auto context = extensionContext())
        context->completeRequest({std::make_shared<NSExtensionItem>()});
}

void ShareViewController::cancel(const std::shared_ptr<void>&) {
    if (auto context = extensionContext())
        context->cancelRequest(
            NSError(NSError::CocoaErrorDomain, userCancelledError, "The operation was cancelled."));
}
