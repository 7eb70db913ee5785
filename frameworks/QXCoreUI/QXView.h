#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>

#include <optional>

// The kit's plain view with a look of its own: a background colour filled inside its
// rounded corners and an optional border. The corner radius rounds its layer too, so a
// layer that masks to its bounds clips the content to the same corners.
class QXView : public NSView {
public:
    using NSView::NSView;

    const std::optional<NSColor>& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(std::optional<NSColor> color);
    CGFloat cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(CGFloat radius);
    const std::optional<NSColor>& borderColor() const { return _borderColor; }
    void setBorderColor(std::optional<NSColor> color);
    CGFloat borderWidth() const { return _borderWidth; }
    void setBorderWidth(CGFloat width);

    // Which corners the radius rounds, as a mask (1 min-X/min-Y, 2 max-X/min-Y, 4 min-X/max-Y,
    // 8 max-X/max-Y); all four unless set.
    unsigned long maskedCorners() const { return _maskedCorners; }
    void setMaskedCorners(unsigned long corners) { _maskedCorners = corners; }

    void draw(NSRect dirtyRect) override;

private:
    std::optional<NSColor> _backgroundColor;
    CGFloat _cornerRadius = 0;
    std::optional<NSColor> _borderColor;
    CGFloat _borderWidth = 0;
    unsigned long _maskedCorners = 15;
};
