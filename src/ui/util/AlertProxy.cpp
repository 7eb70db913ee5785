/*
 * Chooses between a sheet, whose answer arrives later through the handler, and a modal run that
 * blocks until the user answers.
 */
#include "ui/util/AlertProxy.h"

void AlertProxy::beginAlert(const std::shared_ptr<NSWindow>& window,
                            std::function<void(NSModalResponse)> completionHandler) const {
    if (window && window->isVisible()) {
        _alert->beginSheetModal(window, std::move(completionHandler));
        return;
    }
    auto response = _alert->runModal();
    // Calling an empty std::function would throw.
    if (completionHandler)
        completionHandler(response);
}
