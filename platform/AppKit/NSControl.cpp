/*
 * Implements the value, font and action side of a control. The short sendAction() passes the
 * stored action and the locked target to the longer one, which hands them to the application
 * object for delivery. The number getters parse the string value on each call, so no separate
 * number has to be kept in step.
 */
#include <AppKit/NSControl.h>

#include <AppKit/NSApplication.h>
#include <Foundation/MainThread.h>

#include <cstdlib>

bool NSControl::sendAction() {
    return sendAction(_action, target());
}

bool NSControl::sendAction(const Selector& action, const std::shared_ptr<NSObject>& target) {
    if (!_enabled || !action)
        return false;
    // The action may disconnect or release the control: keep it alive for the call.
    std::shared_ptr<void> sender = shared_from_this();
    return NSApplication::shared()->sendAction(action, target, sender);
}

void NSControl::setStringValue(std::string value) {
    platform::assertMainThread();
    _stringValue = std::move(value);
    setNeedsDisplay(true);
}

long NSControl::integerValue() const {
    // Reads through the virtual stringValue(), so a subclass's override counts. Parsing stops at
    // the first character that does not fit: "12px" gives 12, and text without a leading number
    // gives 0.
    return std::strtol(stringValue().c_str(), nullptr, 10);
}

double NSControl::doubleValue() const {
    return std::strtod(stringValue().c_str(), nullptr);
}

void NSControl::setEnabled(bool enabled) {
    platform::assertMainThread();
    _enabled = enabled;
}

void NSControl::setFont(std::optional<NSFont> font) {
    platform::assertMainThread();
    _font = std::move(font);
}

NSFont NSControl::effectiveFont() const {
    if (_font)
        return *_font;
    // An explicit font wins over the control size; regular and large share the default branch.
    switch (_controlSize) {
    case ControlSize::small:
        return NSFont::systemFont(NSFont::smallSystemFontSize);
    case ControlSize::mini:
        return NSFont::systemFont(9);
    default:
        return NSFont::systemFont(NSFont::systemFontSize);
    }
}

bool NSControl::allowsVibrancy() const {
    auto appearance = effectiveAppearance();
    return appearance && appearance->allowsVibrancy();
}
