#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSFont.h>

#include <optional>
#include <string>

// A one-line text entry: its text is the control's string value, the placeholder shows
// while it is empty.
class NSTextField : public NSControl {
public:
    NSTextField() = default;
    explicit NSTextField(std::string text) { setStringValue(std::move(text)); }

    const std::string& placeholderString() const { return _placeholderString; }
    void setPlaceholderString(std::string placeholder) { _placeholderString = std::move(placeholder); }
    bool isEditable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    // None: the system font of the control's size.
    const std::optional<NSFont>& font() const { return _font; }
    void setFont(std::optional<NSFont> font) { _font = std::move(font); }

private:
    std::string _placeholderString;
    bool _editable = true;
    std::optional<NSFont> _font;
};
