/*
 * Draws a view's rounded background and border from stored properties. Each setter runs on the
 * main thread, stores its value and requests a redraw, and draw() reads them all.
 */
#include <QXCoreUI/QXView.h>

#include <AppKit/NSBezierPath.h>
#include <Foundation/MainThread.h>
#include <QuartzCore/CALayer.h>

void QXView::setBackgroundColor(std::optional<NSColor> color) {
    platform::assertMainThread();
    _backgroundColor = std::move(color);
    setNeedsDisplay(true);
}

void QXView::setCornerRadius(CGFloat radius) {
    platform::assertMainThread();
    _cornerRadius = radius;
    // A backing layer, when there is one, has its own radius and must be kept equal to the drawn
    // one.
    if (auto& backing = layer())
        backing->setCornerRadius(radius);
    setNeedsDisplay(true);
}

void QXView::setBorderColor(std::optional<NSColor> color) {
    platform::assertMainThread();
    _borderColor = std::move(color);
    setNeedsDisplay(true);
}

void QXView::setBorderWidth(CGFloat width) {
    platform::assertMainThread();
    _borderWidth = width;
    setNeedsDisplay(true);
}

void QXView::draw(NSRect) {
    auto shape = NSBezierPath::bezierPathWithRoundedRect(bounds(), _cornerRadius, _cornerRadius);
    if (_backgroundColor) {
        _backgroundColor->setFill();
        shape->fill();
    }
    // Needs both a colour and a positive width. Stroking after the fill keeps the border on top of
    // the background.
    if (_borderColor && _borderWidth > 0) {
        _borderColor->setStroke();
        shape->setLineWidth(_borderWidth);
        shape->stroke();
    }
}
