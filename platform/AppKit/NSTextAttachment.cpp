/*
 * Stores an attachment's cell and points that cell back at it.
 */
#include <AppKit/NSTextAttachment.h>

void NSTextAttachment::setAttachmentCell(std::shared_ptr<NSTextAttachmentCell> cell) {
    _cell = std::move(cell);
    if (_cell)
        _cell->setAttachment(shared_from_this());
}
