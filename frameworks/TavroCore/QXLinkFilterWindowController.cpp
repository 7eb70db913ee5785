/*
 * Holds one delegate for every controller and forwards links to it, looking it up afresh on each
 * call, so a delegate that has been destroyed counts as none.
 */
#include <TavroCore/QXLinkFilterWindowController.h>

namespace {

std::weak_ptr<QXLinkFilterWindowControllerUGEDelegate>& delegateSlot() {
    static std::weak_ptr<QXLinkFilterWindowControllerUGEDelegate> delegate;
    return delegate;
}

} // namespace

std::shared_ptr<QXLinkFilterWindowControllerUGEDelegate>
QXLinkFilterWindowController::userGuidedExtractionDelegate() {
    return delegateSlot().lock();
}

void QXLinkFilterWindowController::setUserGuidedExtractionDelegate(
    const std::shared_ptr<QXLinkFilterWindowControllerUGEDelegate>& delegate) {
    delegateSlot() = delegate;
}

bool QXLinkFilterWindowController::openLinkInUserGuidedExtraction(const URL& link) {
    // The strong reference keeps the delegate alive until the call returns, even if its owner lets
    // go meanwhile.
    auto delegate = userGuidedExtractionDelegate();
    if (!delegate)
        return false;
    delegate->linkFilterWindowControllerOpenLinkInUserGuidedExtraction(*this, link);
    return true;
}
