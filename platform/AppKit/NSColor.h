#pragma once

#include <AppKit/NSGeometry.h>
#include <QuartzCore/CGColor.h>

#include <string>

// A colour and the space its components are in. Value type: drawing records the colour
// that was set when a shape was filled or stroked. Gray colours keep their white level in
// the three colour components; catalogue colours (the system's text colour, the
// application's asset colours) are known by name.
struct NSColor {
    using ColorSpace = CGColor::Space;

    CGFloat redComponent = 0;
    CGFloat greenComponent = 0;
    CGFloat blueComponent = 0;
    CGFloat alphaComponent = 1;
    ColorSpace colorSpace = ColorSpace::deviceRGB;
    std::string catalogName;

    static NSColor deviceRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return {red, green, blue, alpha, ColorSpace::deviceRGB, {}};
    }
    static NSColor calibratedRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return {red, green, blue, alpha, ColorSpace::genericRGB, {}};
    }
    static NSColor sRGB(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return {red, green, blue, alpha, ColorSpace::sRGB, {}};
    }
    static NSColor deviceWhite(CGFloat white, CGFloat alpha) {
        return {white, white, white, alpha, ColorSpace::deviceGray, {}};
    }
    static NSColor calibratedWhite(CGFloat white, CGFloat alpha) {
        return {white, white, white, alpha, ColorSpace::genericGray, {}};
    }
    // A colour of the application's asset catalogue or of the system, by name.
    static NSColor named(std::string name) { return {0, 0, 0, 1, ColorSpace::named, std::move(name)}; }
    static NSColor colorWithRGBA(CGFloat red, CGFloat green, CGFloat blue, CGFloat alpha) {
        return deviceRGB(red, green, blue, alpha);
    }

    static NSColor white() { return calibratedWhite(1, 1); }
    static NSColor black() { return calibratedWhite(0, 1); }
    static NSColor clear() { return calibratedWhite(0, 0); }
    static NSColor darkGray() { return calibratedWhite(1.0 / 3.0, 1); }
    // The system's colour of text.
    static NSColor textColor() { return named("textColor"); }

    // The same colour in the same space with another opacity.
    NSColor withAlphaComponent(CGFloat alpha) const {
        NSColor color = *this;
        color.alphaComponent = alpha;
        return color;
    }
    CGFloat whiteComponent() const { return redComponent; }
    CGColor cgColor() const {
        return {colorSpace, redComponent, greenComponent, blueComponent, alphaComponent, catalogName};
    }
    static NSColor fromCGColor(const CGColor& color) {
        return {color.red, color.green, color.blue, color.alpha, color.space, color.name};
    }

    // Make this the fill or stroke colour of the current graphics context.
    void setFill() const;
    void setStroke() const;
    void set() const;

    friend bool operator==(const NSColor&, const NSColor&) = default;
};
