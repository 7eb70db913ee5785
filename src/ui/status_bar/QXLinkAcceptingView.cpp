/*
 * Accepts drags of URLs and strings: QXCollectionView picks the operation offered on entry, and a
 * QXDragOperationProcessor handles the drop and decides whether it succeeded.
 */
#include "ui/status_bar/QXLinkAcceptingView.h"

#include "ui/QXCollectionView.h"
#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSDraggingSession.h>

void QXLinkAcceptingView::awakeFromNib() {
    NSView::awakeFromNib();
    // AppKit sends dragging messages only for registered types.
    registerForDraggedTypes({NSPasteboard::PasteboardType::url, NSPasteboard::PasteboardType::string});
}

NSDragOperation QXLinkAcceptingView::draggingEntered(const NSDraggingInfo& sender) {
    return QXCollectionView::dragOperation(*sender.draggingPasteboard());
}

bool QXLinkAcceptingView::performDragOperation(const NSDraggingInfo& sender) {
    return QXDragOperationProcessor().handlePasteboardContent(*sender.draggingPasteboard());
}
