#include <AppKit/NSWindow.h>

#include <Foundation/MainThread.h>

void NSWindow::performDrag(const NSEvent& event) {
    platform::assertMainThread();
    // The window follows the pointer: the point grabbed stays under it. A drag's location
    // is in the window's coordinates before it moves, so its distance from the grabbed
    // point is how far the window goes.
    auto grabbed = event.locationInWindow();
    for (;;) {
        auto next =
            nextEvent(NSEvent::EventTypeMask::leftMouseDragged() | NSEvent::EventTypeMask::leftMouseUp());
        if (!next)
            return;
        auto frame = _frame;
        frame.origin.x += next->locationInWindow().x - grabbed.x;
        frame.origin.y += next->locationInWindow().y - grabbed.y;
        setFrame(frame);
        if (next->type() == NSEvent::EventType::leftMouseUp)
            return;
    }
}
