/*
 * Leaves the whole drag to the window's own performDrag.
 */
#include <SornelUI/NSView+SornelUI.h>

#include <AppKit/NSWindow.h>

void dragWindow(NSView& view, const NSEvent& event) {
    if (auto window = view.window())
        window->performDrag(event);
}
