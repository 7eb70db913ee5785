#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSGeometry.h>

#include <vector>

// A linear blend of colours, spaced evenly from the first to the last. Drawing records the
// fill in the current graphics context.
class NSGradient {
public:
    explicit NSGradient(std::vector<NSColor> colors) : _colors(std::move(colors)) {}

    const std::vector<NSColor>& colors() const { return _colors; }
    // Fills the rectangle from the first colour to the last along the angle, in degrees
    // counter-clockwise from the positive x axis of the current coordinates.
    void drawInRect(NSRect rect, CGFloat angle) const;

private:
    std::vector<NSColor> _colors;
};
