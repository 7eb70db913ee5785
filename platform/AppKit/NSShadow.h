#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSGeometry.h>

// A shadow that drawing casts once set() has made it part of the current graphics state.
// Its offset is not changed by the context's transform or flip.
class NSShadow {
public:
    NSShadow() = default;

    const NSColor& shadowColor() const { return _color; }
    void setShadowColor(NSColor color) { _color = color; }
    NSSize shadowOffset() const { return _offset; }
    void setShadowOffset(NSSize offset) { _offset = offset; }
    CGFloat shadowBlurRadius() const { return _blurRadius; }
    void setShadowBlurRadius(CGFloat radius) { _blurRadius = radius; }

    // Makes this the shadow of what the current context draws next.
    void set() const;

private:
    NSColor _color = NSColor::black().withAlphaComponent(1.0 / 3.0);
    NSSize _offset;
    CGFloat _blurRadius = 0;
};
