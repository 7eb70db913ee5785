#include "ui/main_window/table_view/QXDownloadCollectionViewItemBackgroundView.h"

#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSAppearance.h>
#include <AppKit/NSEvent.h>

std::shared_ptr<NSAppearance> QXDownloadCollectionViewItemBackgroundView::effectiveAppearance() const {
    return NSAppearance::named(NSAppearance::vibrantDark);
}

void QXDownloadCollectionViewItemBackgroundView::updateTrackingAreas() {
    QXView::updateTrackingAreas();
    if (weak_from_this().expired())
        return;
    using Options = NSTrackingArea::Options;
    auto previous = _trackingArea;
    // The new area is added before the old one goes, so the pointer never seems to leave.
    _trackingArea = std::make_shared<NSTrackingArea>(
        bounds(), Options{Options::mouseEnteredAndExited | Options::activeAlways}, sharedAs<NSResponder>());
    addTrackingArea(_trackingArea);
    if (previous)
        removeTrackingArea(previous);
}

void QXDownloadCollectionViewItemBackgroundView::mouseEntered(const NSEvent& event) {
    QXView::mouseEntered(event);
    if (++_insideCount == 1)
        if (auto row = parentController.lock())
            row->mouseEntered(event);
}

void QXDownloadCollectionViewItemBackgroundView::mouseExited(const NSEvent& event) {
    QXView::mouseExited(event);
    // A row placed under a resting pointer hears the exit without the entry.
    if (_insideCount == 0)
        return;
    if (--_insideCount == 0)
        if (auto row = parentController.lock())
            row->_hideMouseOverlay(nullptr);
}
