/*
 * Shows and hides the loading indicator as link processing begins and ends, and afterwards chooses
 * between the queue's list and the drop zone. The indicator's container, spinner and label are
 * held weakly and each is locked on its own, so a missing one does not keep the others from
 * changing.
 */
#include "ui/main_window/QXMainWindowQueueManager.h"

#include "ui/main_window/QXDropZoneView.h"

#include <AppKit/NSProgressIndicator.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSTextField.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/QXTextPopover.h>
#include <QXCoreUI/QXView.h>
#include <QXCoreUI/QXViewAnimation.h>
#include <TavroCore/QXDownloadsController.h>

void QXMainWindowQueueManager::showLinkProcessingIndicator() {
    if (auto container = _windowLoadingIndicatorView.lock())
        animation(*container).showWithFadeIn([] {});
    if (auto spinner = _loadingIndicatorView.lock())
        spinner->startAnimation();
    if (auto label = _loadingIndicatorLabel.lock())
        animation(*label).startPulsating();
}

void QXMainWindowQueueManager::hideLinkProcessingIndicator() {
    if (auto container = _windowLoadingIndicatorView.lock())
        animation(*container).hideWithFadeOut();
    if (auto spinner = _loadingIndicatorView.lock())
        spinner->stopAnimation();
    if (auto label = _loadingIndicatorLabel.lock())
        animation(*label).stopPulsating();
}

void QXMainWindowQueueManager::linkProcessingDidBegin() {
    showLinkProcessingIndicator();
}

void QXMainWindowQueueManager::linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>&) {
    hideLinkProcessingIndicator();
    // Processing can end without adding a download, so the engine's count decides. With an empty
    // queue the drop zone returns and the list fades out, but the keyboard focus is left where it
    // is, unlike after a removal.
    if (QXDownloadsController::shared()->numberOfDownloaders() > 0) {
        _showTableView();
    } else if (_canvas) {
        _canvas->setMode(SRDropZoneView::Mode::empty);
        if (auto scrollView = collectionView ? collectionView->enclosingScrollView() : nullptr)
            animation(*scrollView).hideWithFadeOut();
    }
}

void QXMainWindowQueueManager::_showLoadingPopover(const std::shared_ptr<void>&) {
    // The container is the popover's anchor, so without it nothing can be shown. This is the
    // action of the transparent control that awakeFromNib lays over the indicator.
    auto container = _windowLoadingIndicatorView.lock();
    if (!container)
        return;
    QXTextPopover::make(
        Localized("Tavro is loading links previously added to the queue. Please wait for it to "
                  "finish processing the queue or reset the queue manually."),
        container, std::nullopt, NSRectEdge::minY)
        ->show();
}
