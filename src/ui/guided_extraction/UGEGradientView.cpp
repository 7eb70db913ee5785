/*
 * Paints a vertical two-colour gradient over the view.
 */
#include "ui/guided_extraction/UGEGradientView.h"

#include <AppKit/NSGradient.h>
#include <QXCoreUI/NSColor+QXCoreUI.h>

void UGEGradientView::draw(NSRect dirtyRect) {
    NSView::draw(dirtyRect);
    const auto accent = NSColor::named("AccentColor");
    // Spans bounds() and not dirtyRect, so a partial redraw gives each point the same colour as a
    // full one.
    NSGradient({accent, darkerColor(accent, 0.2)}).drawInRect(bounds(), -90);
}
