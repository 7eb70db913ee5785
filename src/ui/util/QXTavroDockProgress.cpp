/*
 * Draws the Dock tile in layers: the icon, a white progress bar, the icon again with an
 * arrow-shaped hole, the arrow's shadow and, if wanted, the flag. The second icon hides the bar
 * outside the arrow, which is why the bar can be a plain rectangle. The icon with the hole is
 * built once and kept, while createProgressImage() makes a new image on each call.
 */
#include "ui/util/QXTavroDockProgress.h"

#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSGraphicsContext.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXStringDrawing.h>

namespace {

constexpr NSSize iconSize{256, 256};
constexpr NSRect iconRect{{0, 0}, iconSize};

std::shared_ptr<NSImage> applicationIcon() {
    return NSImage::imageNamed(NSImage::applicationIconName);
}

const std::shared_ptr<NSImage>& _dockIconArrowShadow() {
    // Allocated and never freed, so no destructor runs for it at exit. A failed lookup is kept as
    // well, hence the null test where it is drawn.
    static const std::shared_ptr<NSImage>& image =
        *new std::shared_ptr<NSImage>(NSImage::imageNamed("DockIconArrowShadow"));
    return image;
}

std::shared_ptr<NSImage> _cachedApplicationImageWithCutout;

// The icon with its arrow cut out, so that what is drawn beneath shows only inside the arrow.
const std::shared_ptr<NSImage>& _applicationImageWithCutout() {
    if (!_cachedApplicationImageWithCutout)
        _cachedApplicationImageWithCutout = NSImage::imageWithSize(iconSize, true, [](NSRect) {
            // Arrow and border form one contour, joined by a seam at y = 151.5 that is walked both
            // ways. The arrow runs against the direction of the border, so the windings cancel to
            // 0 inside it and the clip leaves it out. Reversing the path flips both and keeps that
            // 0. Changing the point order of only one of them would fill the hole.
            auto path = NSBezierPath::bezierPath();
            path->moveToPoint(QXTavroDockProgress::arrowOutline[0]);
            for (std::size_t i = 1; i < std::size(QXTavroDockProgress::arrowOutline); ++i)
                path->lineToPoint(QXTavroDockProgress::arrowOutline[i]);
            // Then round the image's border, back to where the arrow's base meets the left edge.
            for (NSPoint p : {NSPoint{0, 151.5}, NSPoint{0, 0}, NSPoint{256, 0}, NSPoint{256, 256},
                              NSPoint{0, 256}, NSPoint{0, 151.5}})
                path->lineToPoint(p);
            path->closePath();
            path->bezierPathByReversingPath()->addClip();
            if (auto icon = applicationIcon())
                icon->drawInRect(iconRect);
            return true;
        });
    return _cachedApplicationImageWithCutout;
}

} // namespace

const std::shared_ptr<QXTavroDockProgress>& QXTavroDockProgress::tavroDockIconProgress() {
    static const std::shared_ptr<QXTavroDockProgress>& shared =
        *new std::shared_ptr<QXTavroDockProgress>(std::make_shared<QXTavroDockProgress>(Token{}));
    return shared;
}

// The preference is read once, here. Later changes arrive through setShowFlag().
QXTavroDockProgress::QXTavroDockProgress(Token)
    : _showFlag(QXPreferences::shared()->boolean("QXShowSolidarityWithUkraine",
                                                 QXPreferencesUI::showSolidarityWithUkraineDefault())) {}

std::shared_ptr<NSImage> QXTavroDockProgress::createProgressImage() {
    // Both values are copied into the drawing block, so the image keeps the state of this moment
    // and does not need this object when it is drawn.
    double p = progressValue();
    bool showFlag = _showFlag;
    return NSImage::imageWithSize(iconSize, false, [p, showFlag](NSRect rect) {
        if (auto icon = applicationIcon())
            icon->drawInRect(iconRect);
        if (p > 0 && p < 1) {
            // The bar's top edge stays at the arrow's base; its bottom moves down to the tip.
            NSColor::white().setFill();
            // This image is not flipped, so y grows upwards and the arrow's tip is at 256 - 196 =
            // 60. At p = 0.5 the bar starts at 168 - 56 = 112 and is 56 high, so its top stays at
            // 168. Near p = 1 its bottom nears 56, just past the tip. At exactly 0 or 1 no bar is
            // drawn.
            NSBezierPath::bezierPathWithRect(NSMakeRect(128 - 56, 168 - 112 * p, 112, 112 * p))->fill();
        }
        _applicationImageWithCutout()->drawInRect(iconRect);
        if (auto& shadow = _dockIconArrowShadow())
            shadow->drawInRect(iconRect);
        if (showFlag)
            QXDrawStringCenteredIn("\U0001F1FA\U0001F1E6", rect,
                                   NSStringAttributes{NSFont::systemFont(196), std::nullopt});
        return true;
    });
}
