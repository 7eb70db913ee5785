#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSControl.h>

#include <memory>
#include <optional>
#include <string>

// A line of text, editable or a label: its text is the control's string value, the
// placeholder shows while it is empty. It draws its text on one line, cut on grapheme
// clusters the way its line-break mode says (an ellipsis at the tail unless told
// otherwise).
class NSTextField : public NSControl {
public:
    // The room left and right of the text.
    static constexpr CGFloat textInset = 2;

    NSTextField();
    explicit NSTextField(std::string text);
    // A label: not editable, no bezel, no background.
    static std::shared_ptr<NSTextField> labelWithString(std::string text);

    const std::string& placeholderString() const { return _placeholderString; }
    void setPlaceholderString(std::string placeholder) { _placeholderString = std::move(placeholder); }
    bool isEditable() const { return _editable; }
    void setEditable(bool editable) { _editable = editable; }
    bool isSelectable() const { return _selectable; }
    void setSelectable(bool selectable) { _selectable = selectable; }
    bool isBezeled() const { return _bezeled; }
    void setBezeled(bool bezeled) { _bezeled = bezeled; }
    bool drawsBackground() const { return _drawsBackground; }
    void setDrawsBackground(bool draws) { _drawsBackground = draws; }
    const std::optional<NSColor>& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(std::optional<NSColor> color) { _backgroundColor = std::move(color); }
    // None: the system's text colour.
    const std::optional<NSColor>& textColor() const { return _textColor; }
    void setTextColor(std::optional<NSColor> color);

    bool acceptsFirstResponder() const override { return _editable || _selectable; }

    // The text as it is drawn in the field's width now.
    std::string displayedString() const;
    void draw(NSRect dirtyRect) override;
    NSSize intrinsicContentSize() const override;

private:
    std::string _placeholderString;
    bool _editable = true;
    bool _selectable = true;
    bool _bezeled = true;
    bool _drawsBackground = false;
    std::optional<NSColor> _backgroundColor;
    std::optional<NSColor> _textColor;
};
