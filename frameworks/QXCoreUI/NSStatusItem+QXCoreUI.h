#pragma once

#include <AppKit/NSStatusBar.h>

#include <vector>

// Animates the item's length to the width, unless it has that length already. Headless:
// the length is set at once and the run is recorded beside the item.
void animate(NSStatusItem& item, CGFloat width);
// The widths the item's length was animated to, oldest first; none for an item no
// shared_ptr owns.
std::vector<CGFloat> recordedLengthAnimations(const NSStatusItem& item);
