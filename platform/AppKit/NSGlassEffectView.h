/*
 * Declares a view that holds one content view and the look of the pane around it: corner radius,
 * optional tint and style.
 */
#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSView.h>

#include <memory>
#include <optional>

// A pane of glass behind its content view: rounded, optionally tinted. Its content view
// fills it.
class NSGlassEffectView : public NSView {
public:
    enum class Style : int { regular = 0, clear = 1 };

    using NSView::NSView;

    const std::shared_ptr<NSView>& contentView() const { return _contentView; }
    void setContentView(std::shared_ptr<NSView> view);
    CGFloat cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(CGFloat radius);
    // No value means that draw() leaves out the second fill.
    const std::optional<NSColor>& tintColor() const { return _tintColor; }
    void setTintColor(std::optional<NSColor> color);
    Style style() const { return _style; }
    void setStyle(Style style) { _style = style; }

    void draw(NSRect dirtyRect) override;

private:
    std::shared_ptr<NSView> _contentView;
    // Used for both axes of the rounded rectangle; 0 gives square corners.
    CGFloat _cornerRadius = 0;
    std::optional<NSColor> _tintColor;
    Style _style = Style::regular;
};
