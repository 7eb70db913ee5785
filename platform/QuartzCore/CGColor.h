#pragma once

#include <QuartzCore/CAGeometry.h>

#include <string>

// A colour with the space its components are in. Gray spaces keep the white level in
// `red`, `green` and `blue` alike; a named colour is resolved by whoever draws it.
struct CGColor {
    enum class Space : int { deviceRGB, genericRGB, sRGB, deviceGray, genericGray, named };

    Space space = Space::deviceRGB;
    CGFloat red = 0;
    CGFloat green = 0;
    CGFloat blue = 0;
    CGFloat alpha = 1;
    std::string name;

    friend bool operator==(const CGColor&, const CGColor&) = default;
};
