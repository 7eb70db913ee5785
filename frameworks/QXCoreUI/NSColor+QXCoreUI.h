#pragma once

#include <AppKit/NSColor.h>

// The colour moved towards white by the fraction (0: unchanged, 1: white), in calibrated
// RGB, its opacity kept. A catalogue colour is taken as it looks in the light appearance.
NSColor lighterColor(const NSColor& color, CGFloat fraction);
// The colour moved towards black by the fraction, in the same way.
NSColor darkerColor(const NSColor& color, CGFloat fraction);
