/*
 * Swaps the content view in and out of the pane and records the pane's own fills. The radius and
 * tint setters store a value and mark the view for redisplay; draw() later reads both from those
 * fields.
 */
#include <AppKit/NSGlassEffectView.h>

#include <AppKit/NSBezierPath.h>
#include <Foundation/MainThread.h>

void NSGlassEffectView::setContentView(std::shared_ptr<NSView> view) {
    platform::assertMainThread();
    // The old view is removed only while this pane is still its superview, so one that has since
    // moved to another parent stays there.
    if (_contentView && _contentView->superview().get() == this)
        _contentView->removeFromSuperview();
    _contentView = std::move(view);
    if (!_contentView)
        return;
    addSubview(_contentView);
    _contentView->setFrame(bounds());
    _contentView->setAutoresizingMask({AutoresizingMask::width | AutoresizingMask::height});
}

void NSGlassEffectView::setCornerRadius(CGFloat radius) {
    platform::assertMainThread();
    _cornerRadius = radius;
    setNeedsDisplay(true);
}

void NSGlassEffectView::setTintColor(std::optional<NSColor> color) {
    platform::assertMainThread();
    _tintColor = std::move(color);
    setNeedsDisplay(true);
}

void NSGlassEffectView::draw(NSRect) {
    // The glass itself, then its tint over it.
    NSColor::calibratedWhite(1, 0.1).setFill();
    NSBezierPath::bezierPathWithRoundedRect(bounds(), _cornerRadius, _cornerRadius)->fill();
    if (_tintColor) {
        _tintColor->setFill();
        NSBezierPath::bezierPathWithRoundedRect(bounds(), _cornerRadius, _cornerRadius)->fill();
    }
}
