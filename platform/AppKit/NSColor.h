#pragma once

#include <AppKit/NSGeometry.h>

// A colour in the device RGB space, components 0 to 1. Value type: drawing records the
// colour that was set when a shape was filled or stroked.
struct NSColor {
    CGFloat redComponent = 0;
    CGFloat greenComponent = 0;
    CGFloat blueComponent = 0;
    CGFloat alphaComponent = 1;

    static NSColor white() { return {1, 1, 1, 1}; }
    static NSColor black() { return {0, 0, 0, 1}; }
    static NSColor clear() { return {0, 0, 0, 0}; }
    // The system's colour of text, as the light appearance shows it.
    static NSColor textColor() { return black(); }
    static NSColor colorWithRGBA(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return {red, green, blue, alpha};
    }

    // Make this the fill or stroke colour of the current graphics context.
    void setFill() const;
    void setStroke() const;
    void set() const;

    friend bool operator==(const NSColor&, const NSColor&) = default;
};
