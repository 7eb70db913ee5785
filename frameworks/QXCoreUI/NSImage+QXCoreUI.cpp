/*
 * Draws images tinted or centred through the current graphics context. applyingTint defers its
 * work to a handler that runs when the new image is drawn, while drawCentered draws at once.
 */
#include <QXCoreUI/NSImage+QXCoreUI.h>

#include <AppKit/NSGraphicsContext.h>
#include <QXCoreUI/NSGeometry+QXCoreUI.h>

#include <algorithm>

std::shared_ptr<NSImage> applyingTint(const std::shared_ptr<NSImage>& image, const NSColor& tint) {
    if (!image)
        return nullptr;
    auto size = image->size();
    // The handler holds the source image by shared pointer and the tint by value, so the caller
    // may let go of both.
    return std::make_shared<NSImage>(
        size, image->isFlipped(),
        [image, tint](NSRect rect) {
            image->drawInRect(rect);
            NSGraphicsContext::saveGraphicsState();
            tint.setFill();
            NSRectFill(rect);
            NSGraphicsContext::restoreGraphicsState();
            return true;
        },
        image->name());
}

void drawCentered(const NSImage& image, NSRect rect, CGFloat fraction) {
    auto size = image.size();
    // Both sides are divisors below, so an image without an area is not drawn.
    if (size.width <= 0 || size.height <= 0)
        return;
    // The 1.0 prevents enlarging: 200x100 in a 100x100 rectangle becomes 100x50, while 20x20 stays
    // as it is.
    CGFloat scale = std::min({1.0, rect.width() / size.width, rect.height() / size.height});
    auto target = centeringRectInSelf(rect, {size.width * scale, size.height * scale});
    NSGraphicsContext::saveGraphicsState();
    // Multiplying respects an opacity already in force: 0.5 with a fraction of 0.5 draws at 0.25.
    if (auto context = NSGraphicsContext::current())
        context->setOpacity(context->opacity() * std::clamp(fraction, 0.0, 1.0));
    image.drawInRect(target);
    NSGraphicsContext::restoreGraphicsState();
}
