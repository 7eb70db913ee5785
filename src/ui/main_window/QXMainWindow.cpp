/*
 * Routes mouse events on tables and plain controls past the window's normal dispatch and sends
 * pasted content to QXDragOperationProcessor. Other events, and those arriving while the window is
 * not key or the application is inactive, take the usual path through NSWindow.
 */
#include "ui/main_window/QXMainWindow.h"

#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSControl.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSTableView.h>
#include <AppKit/NSView.h>

#include <typeinfo>

QXMainWindow::QXMainWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing,
                           bool defer)
    : NSWindow(contentRect, style, backing, defer) {}

void QXMainWindow::awakeFromNib() {
    NSWindow::awakeFromNib();
    setTitlebarAppearsTransparent(true);
}

void QXMainWindow::paste(const std::shared_ptr<void>&) {
    QXDragOperationProcessor().handlePasteboardContent(*NSPasteboard::general());
}

void QXMainWindow::sendEvent(const NSEvent& event) {
    using Type = NSEvent::EventType;
    auto content = contentView();
    // The frame view spans the whole window, title bar included.
    auto frameView = content ? content->superview() : nullptr;
    std::shared_ptr<NSView> hit;
    // Without a content view or its superview there is no hit, and the event falls through to
    // NSWindow.
    if (frameView)
        hit = frameView->hitTest(event.locationInWindow());
    auto* control = hit ? dynamic_cast<NSControl*>(hit.get()) : nullptr;
    // Only a control of exactly the plain class, such as the one over the indicator.
    bool plainControl = control && typeid(*hit) == typeid(NSControl);
    bool table = hit && dynamic_cast<NSTableView*>(hit.get());
    if (isKeyWindow() && NSApplication::shared()->isActive() && (plainControl || table)) {
        switch (event.type()) {
        case Type::leftMouseDragged:
            hit->mouseDragged(event);
            return;
        case Type::leftMouseDown:
            hit->mouseDown(event);
            return;
        case Type::leftMouseUp:
            // A plain control gets its action sent here, on release, because its press was handed
            // over directly. A table's release goes on to NSWindow.
            if (plainControl) {
                control->sendAction(control->action(), control->target());
                return;
            }
            break;
        default:
            break;
        }
    }
    NSWindow::sendEvent(event);
}
