#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGeometry.h>

#include <optional>
#include <string>

// The attributes text is drawn with.
struct NSStringAttributes {
    std::optional<NSFont> font;
    std::optional<NSColor> foregroundColor;
};

// Records the text, laid out in `rect`, in the current context.
void NSStringDrawInRect(const std::string& text, NSRect rect, const NSStringAttributes& attributes);
