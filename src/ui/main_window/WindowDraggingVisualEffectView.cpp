/*
 * Passes each mouse drag on the view to dragWindow().
 */
#include "ui/main_window/WindowDraggingVisualEffectView.h"

#include <SornelUI/NSView+SornelUI.h>

void WindowDraggingVisualEffectView::mouseDragged(const NSEvent& event) {
    dragWindow(*this, event);
}
