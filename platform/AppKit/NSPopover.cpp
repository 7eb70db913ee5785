#include <AppKit/NSPopover.h>

#include <AppKit/NSView.h>
#include <Foundation/MainThread.h>

void NSPopover::show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge) {
    platform::assertMainThread();
    if (_contentViewController)
        (void)_contentViewController->view();
    _positioningView = view;
    _positioningRect =
        relativeTo.size.width <= 0 && relativeTo.size.height <= 0 && view ? view->bounds() : relativeTo;
    _preferredEdge = preferredEdge;
    _shown = true;
}

void NSPopover::close() {
    _shown = false;
}
