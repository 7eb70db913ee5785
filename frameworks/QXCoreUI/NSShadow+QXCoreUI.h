#pragma once

#include <AppKit/NSShadow.h>

#include <memory>

// A shadow of that colour, offset and blur, in one call.
inline std::shared_ptr<NSShadow> NSShadowWithColor(const NSColor& color, NSSize offset, CGFloat blurRadius) {
    auto shadow = std::make_shared<NSShadow>();
    shadow->setShadowColor(color);
    shadow->setShadowOffset(offset);
    shadow->setShadowBlurRadius(blurRadius);
    return shadow;
}
