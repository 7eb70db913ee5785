#pragma once

#include <AppKit/NSEvent.h>
#include <AppKit/NSView.h>

// Moves the view's window with the pointer, from the mouse event given until the button
// is released; nothing for a view outside a window.
void dragWindow(NSView& view, const NSEvent& event);
