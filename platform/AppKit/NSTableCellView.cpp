/*
 * Keeps a row's selected flag and paints it as a filled background over the row's bounds, while
 * cells are looked up by column index.
 */
#include <AppKit/NSTableCellView.h>

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <Foundation/MainThread.h>

void NSTableRowView::setSelected(bool selected) {
    platform::assertMainThread();
    _selected = selected;
    setNeedsDisplay(true);
}

std::shared_ptr<NSView> NSTableRowView::viewAtColumn(long column) const {
    // An index in range can still give null, as for a hidden column.
    if (column < 0 || column >= static_cast<long>(_cells.size()))
        return nullptr;
    return _cells[static_cast<std::size_t>(column)];
}

void NSTableRowView::draw(NSRect) {
    if (!_selected)
        return;
    NSColor::named("selectedContentBackgroundColor").setFill();
    NSBezierPath::bezierPathWithRect(bounds())->fill();
}
