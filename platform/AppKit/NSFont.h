#pragma once

#include <AppKit/NSGeometry.h>

#include <string>

// A font by name and size; headless, so it carries no metrics.
struct NSFont {
    std::string fontName;
    CGFloat pointSize = 0;

    static NSFont systemFont(CGFloat size) { return {".AppleSystemUIFont", size}; }
    static NSFont boldSystemFont(CGFloat size) { return {".AppleSystemUIFontBold", size}; }
    // The font the person chose for fixed-pitch text.
    static NSFont userFixedPitchFont(CGFloat size) { return {"Menlo-Regular", size}; }

    friend bool operator==(const NSFont&, const NSFont&) = default;
};
