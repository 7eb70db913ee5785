#pragma once

#include <AppKit/NSGeometry.h>

// A rectangle of `size` centred in `rect` (it reaches beyond `rect` when it is larger).
NSRect centeringRectInSelf(const NSRect& rect, NSSize size);
