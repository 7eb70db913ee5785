/*
 * Measures and draws by the cell's type: a null cell, or an image cell without an image, has an
 * empty size and draws nothing.
 */
#include <AppKit/NSCell.h>

#include <AppKit/NSImage.h>

NSSize NSCell::cellSize() const {
    if (_type == CellType::imageCell)
        return _image ? _image->size() : NSSize{};
    if (_type == CellType::textCell)
        return NSStringSize(_stringValue, {_font, std::nullopt, nullptr});
    return {};
}

void NSCell::draw(NSRect cellFrame, NSView*) {
    if (_type == CellType::imageCell && _image)
        _image->drawInRect(cellFrame);
    else if (_type == CellType::textCell)
        NSStringDrawInRect(_stringValue, cellFrame, {_font, std::nullopt, nullptr});
}
