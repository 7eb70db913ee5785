/*
 * Ends an extension's request at most once: completion and cancellation both go through end(),
 * whose first caller stores the outcome that ending() copies out.
 */
#include <Foundation/NSExtensionContext.h>

#include <Foundation/DispatchQueue.h>

bool NSExtensionContext::end(Ending ending) {
    std::lock_guard lock(_mutex);
    if (_ending)
        return false;
    _ending = std::move(ending);
    return true;
}

void NSExtensionContext::completeRequest(std::vector<std::shared_ptr<NSExtensionItem>> returningItems,
                                         std::function<void(bool expired)> completionHandler) {
    // A completion that comes second returns here, so its handler never runs.
    if (!end(Ending{false, std::move(returningItems), std::nullopt}) || !completionHandler)
        return;
    // Counted before the block is queued, so waitUntilDone() cannot see zero while the handler is
    // still pending.
    platform::ExtensionWork::begin();
    DispatchQueue::global().async([completionHandler = std::move(completionHandler)] {
        completionHandler(false);
        platform::ExtensionWork::end();
    });
}

void NSExtensionContext::cancelRequest(const NSError& error) {
    end(Ending{true, {}, error});
}

std::optional<NSExtensionContext::Ending> NSExtensionContext::ending() const {
    std::lock_guard lock(_mutex);
    return _ending;
}
