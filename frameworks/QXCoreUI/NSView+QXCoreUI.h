#pragma once

#include <AppKit/NSView.h>

class Bundle;

// Puts the localisation of every button title of the view tree in place, the English
// title being the key, as a localised interface file would show it.
void localize(NSView& view, const Bundle& bundle);
