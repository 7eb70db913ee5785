/*
 * Records the tile's drawing anew on each display(), which is counted even when there is neither a
 * content view nor an icon.
 */
#include <AppKit/NSDockTile.h>
#include <AppKit/NSImage.h>

void NSDockTile::display() {
    auto bounds = NSRect{NSPoint{}, size()};
    _displayList = NSRecordDrawing(size(), false, [&] {
        if (_contentView)
            _contentView->draw(_contentView->bounds());
        else if (auto icon = NSImage::imageNamed(NSImage::applicationIconName))
            icon->drawInRect(bounds);
    });
    ++_displayCount;
}
