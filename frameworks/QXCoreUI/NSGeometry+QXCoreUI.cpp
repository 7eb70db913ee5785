/*
 * Centres a size by putting half of the spare room on each side; a width of 40 in 100 starts 30
 * in.
 */
#include <QXCoreUI/NSGeometry+QXCoreUI.h>

NSRect centeringRectInSelf(const NSRect& rect, NSSize size) {
    return NSMakeRect(rect.minX() + (rect.width() - size.width) / 2,
                      rect.minY() + (rect.height() - size.height) / 2, size.width, size.height);
}
