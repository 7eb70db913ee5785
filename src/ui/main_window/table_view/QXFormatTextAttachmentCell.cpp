/*
 * Measures and paints a text badge, using one set of attributes for both so that the measured size
 * fits the drawn text.
 */
#include "ui/main_window/table_view/QXFormatTextAttachmentCell.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <QXCoreUI/QXStringDrawing.h>

namespace {

// Centring splits this into 4 points on each side: text 30 wide makes a badge 38 wide.
constexpr CGFloat horizontalRoom = 8.0;
constexpr CGFloat cornerRadius = 2.0;
constexpr CGFloat verticalOffset = 3.0;

NSStringAttributes badgeAttributes() {
    return NSStringAttributes(NSFont::boldSystemFont(11.0), NSColor::white());
}

} // namespace

// The base class needs the text too, because measuring and drawing read stringValue(), not
// _string.
QXFormatTextAttachmentCell::QXFormatTextAttachmentCell(std::string string)
    : NSTextAttachmentCell(string), _string(std::move(string)) {}

NSSize QXFormatTextAttachmentCell::cellSize() const {
    auto size = NSStringSize(stringValue(), badgeAttributes());
    return {size.width + horizontalRoom, size.height};
}

void QXFormatTextAttachmentCell::draw(NSRect cellFrame, NSView*) {
    auto badge = NSMakeRect(cellFrame.minX(), cellFrame.minY() + verticalOffset, cellFrame.width(),
                            cellFrame.height());
    NSColor::darkGray().setFill();
    NSBezierPath::bezierPathWithRoundedRect(badge, cornerRadius, cornerRadius)->fill();
    QXDrawStringCenteredIn(stringValue(), badge, badgeAttributes());
}
