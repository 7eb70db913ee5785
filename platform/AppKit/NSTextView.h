#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSView.h>

#include <optional>
#include <string>

// A multi-line text editor's state: the whole text, in one font and one colour.
class NSTextView : public NSView {
public:
    NSTextView() = default;
    explicit NSTextView(NSRect frame) : NSView(frame) {}

    const std::string& string() const { return _string; }
    void setString(std::string text) { _string = std::move(text); }
    bool isEditable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    // None: the defaults of the text system.
    const std::optional<NSFont>& font() const { return _font; }
    void setFont(std::optional<NSFont> font) { _font = std::move(font); }
    const std::optional<NSColor>& textColor() const { return _textColor; }
    void setTextColor(std::optional<NSColor> color) { _textColor = std::move(color); }

private:
    std::string _string;
    bool _editable = true;
    std::optional<NSFont> _font;
    std::optional<NSColor> _textColor;
};
