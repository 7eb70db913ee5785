/*
 * Turns drops and pastes over the list into calls of QXDragOperationProcessor and lets the empty
 * background move the window. One static check decides for both drag callbacks what the pointer
 * shows, and the drop itself is judged by the processor.
 */
#include "ui/QXCollectionView.h"

#include "ui/main_window/QXMainWindow.h"
#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSDraggingSession.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSPasteboard.h>
#include <QXCore/QXLocalizationCenter.h>
#include <SornelUI/NSView+SornelUI.h>

#include <algorithm>

std::string QXCollectionView::accessibilityLabel() const {
    return Localized("Downloads");
}

NSDragOperation QXCollectionView::dragOperation(const NSPasteboard& pasteboard) {
    // Text is accepted by its type alone, without reading it; only a pasteboard without plain text
    // must hold a readable link. No types at all means no operation.
    auto types = pasteboard.types();
    if (!types || types->empty())
        return {NSDragOperation::none};
    if (std::find(types->begin(), types->end(), NSPasteboard::PasteboardType::string) != types->end())
        return {NSDragOperation::copy};
    return {NSURLFromPasteboard(pasteboard) ? NSDragOperation::copy : NSDragOperation::none};
}

NSDragOperation QXCollectionView::draggingEntered(const NSDraggingInfo& sender) {
    return dragOperation(*sender.draggingPasteboard());
}

NSDragOperation QXCollectionView::draggingUpdated(const NSDraggingInfo& sender) {
    return dragOperation(*sender.draggingPasteboard());
}

bool QXCollectionView::performDragOperation(const NSDraggingInfo& sender) {
    // The result tells AppKit whether the drop was taken, so a drag shown as a copy can still be
    // turned down here.
    return QXDragOperationProcessor().handlePasteboardContent(*sender.draggingPasteboard());
}

void QXCollectionView::mouseDown(const NSEvent& event) {
    // hitTest() takes a point of the superview's coordinates.
    auto parent = superview();
    // A null source view means window coordinates in AppKit, which is what the event carries.
    // Without a superview the view's own coordinates stand in.
    auto inSuperview = parent ? parent->convertFromView(event.locationInWindow(), nullptr)
                              : convertFromView(event.locationInWindow(), nullptr);
    // The hit is this view itself only where no item lies under the pointer; a click on an item
    // must reach the base class, which handles selection and item drags.
    if (hitTest(inSuperview).get() == this) {
        // The empty background moves the window, as a title bar would.
        dragWindow(*this, event);
        return;
    }
    NSCollectionView::mouseDown(event);
}

void QXCollectionView::paste(const std::shared_ptr<void>&) {
    if (!std::dynamic_pointer_cast<QXMainWindow>(window()))
        return;
    QXDragOperationProcessor().handlePasteboardContent(*NSPasteboard::general());
}
