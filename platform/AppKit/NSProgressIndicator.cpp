/*
 * Draws a bar or a spinner ring from a value, a range and a few flags, and reports the same state
 * to assistive technologies. The style and the indeterminate flag decide both what is painted and
 * whether a value is announced.
 */
#include <AppKit/NSProgressIndicator.h>

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <Foundation/MainThread.h>

#include <algorithm>

void NSProgressIndicator::setDoubleValue(double value) {
    platform::assertMainThread();
    _value = value;
    setNeedsDisplay(true);
}

void NSProgressIndicator::startAnimation(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    _animating = true;
}

void NSProgressIndicator::stopAnimation(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    _animating = false;
}

std::string NSProgressIndicator::accessibilityRole() const {
    // A role that the base class reports wins; the style decides only when that role is empty.
    if (auto role = NSView::accessibilityRole(); !role.empty())
        return role;
    return _style == Style::spinning ? NSAccessibility::busyIndicatorRole
                                     : NSAccessibility::progressIndicatorRole;
}

std::any NSProgressIndicator::accessibilityValue() const {
    // An empty std::any means that there is no amount to announce.
    if (_style == Style::spinning || _indeterminate)
        return {};
    return _value;
}

std::any NSProgressIndicator::accessibilityMinValue() const {
    return _minValue;
}

std::any NSProgressIndicator::accessibilityMaxValue() const {
    return _maxValue;
}

bool NSProgressIndicator::allowsVibrancy() const {
    auto appearance = effectiveAppearance();
    return appearance && appearance->allowsVibrancy();
}

void NSProgressIndicator::draw(NSRect) {
    if (_style == Style::spinning) {
        if (!_animating && !_displayedWhenStopped)
            return;
        NSColor::calibratedWhite(0.5, 1).setStroke();
        // The inset of 1 leaves room for the stroke, half of which falls outside the oval's path.
        NSBezierPath::bezierPathWithOvalInRect(NSInsetRect(bounds(), 1, 1))->stroke();
        return;
    }
    auto b = bounds();
    NSColor::calibratedWhite(0.5, 0.25).setFill();
    NSBezierPath::bezierPathWithRoundedRect(b, b.height() / 2, b.height() / 2)->fill();
    // Only the track is painted in these cases; the range test also keeps the division below from
    // a zero or negative divisor.
    if (_indeterminate || _maxValue <= _minValue)
        return;
    // With a range of 20 to 120, a value of 45 gives 25 / 100 = 0.25, so a bar 200 wide is filled
    // for 50. Values outside the range fill none or all of it.
    double fraction = std::clamp((_value - _minValue) / (_maxValue - _minValue), 0.0, 1.0);
    NSColor::named("controlAccentColor").setFill();
    NSBezierPath::bezierPathWithRoundedRect(NSMakeRect(b.minX(), b.minY(), b.width() * fraction, b.height()),
                                            b.height() / 2, b.height() / 2)
        ->fill();
}
