/*
 * Sets up text fields and labels and draws them as one recorded text command in the current
 * graphics context. Drawing takes its text from displayedString, which picks the string value or,
 * while that is empty, the placeholder, and cuts it to the present width. The cut is worked out at
 * each call, so a resized field needs no cache cleared.
 */
#include <AppKit/NSTextField.h>

#include <AppKit/NSGraphicsContext.h>
#include <Foundation/MainThread.h>

NSTextField::NSTextField() {
    setLineBreakMode(NSLineBreakMode::byTruncatingTail);
}

NSTextField::NSTextField(std::string text) : NSTextField() {
    setStringValue(std::move(text));
}

std::shared_ptr<NSTextField> NSTextField::labelWithString(std::string text) {
    auto label = std::make_shared<NSTextField>(std::move(text));
    label->_editable = false;
    label->_selectable = false;
    label->_bezeled = false;
    label->_drawsBackground = false;
    return label;
}

void NSTextField::setTextColor(std::optional<NSColor> color) {
    platform::assertMainThread();
    _textColor = std::move(color);
    setNeedsDisplay(true);
}

std::string NSTextField::displayedString() const {
    const auto& text = stringValue().empty() ? _placeholderString : stringValue();
    // The inset counts on both sides: bounds 100 wide leave 100 - 2 * 2 = 96 for the text.
    return NSTruncatedString(text, bounds().width() - 2 * textInset, effectiveFont(), lineBreakMode());
}

void NSTextField::draw(NSRect) {
    auto context = NSGraphicsContext::current();
    if (!context)
        return;
    if (_drawsBackground && _backgroundColor) {
        _backgroundColor->setFill();
        NSRectFill(bounds());
    }
    bool placeholder = stringValue().empty();
    // The background is painted by now, so an empty field without a placeholder still shows it.
    if (placeholder && _placeholderString.empty())
        return;
    auto color =
        placeholder ? NSColor::named("placeholderTextColor") : _textColor.value_or(NSColor::textColor());
    auto rect = NSInsetRect(bounds(), textInset, 0);
    auto alignment = this->alignment() == NSTextAlignment::center  ? NSDrawingCommand::TextAlignment::centered
                     : this->alignment() == NSTextAlignment::right ? NSDrawingCommand::TextAlignment::right
                                                                   : NSDrawingCommand::TextAlignment::natural;
    context->record(NSDrawingCommand::drawnText(displayedString(), rect, color, effectiveFont(), alignment));
}

NSSize NSTextField::intrinsicContentSize() const {
    // Measures the full string value rather than the truncated one, so the result does not depend
    // on the present width.
    auto size = NSStringSize(stringValue(), {effectiveFont(), std::nullopt, nullptr});
    return {size.width + 2 * textInset, size.height};
}
