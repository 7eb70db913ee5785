#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSImage.h>

#include <memory>

// The image in one colour: drawn, it draws the image and then covers what it drew with
// the colour, as a template image takes the tint of where it stands.
std::shared_ptr<NSImage> applyingTint(const std::shared_ptr<NSImage>& image, const NSColor& tint);
// Draws the image as large as it is, made smaller only to fit, centred in the rectangle,
// at the opacity of the fraction.
void drawCentered(const NSImage& image, NSRect rect, CGFloat fraction);
