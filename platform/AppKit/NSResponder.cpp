/*
 * Gives each pointer and keyboard event a default handler that hands the same event to the same
 * method of the next responder, so it climbs the chain until an override keeps it. An override
 * that also wants the rest of the chain to hear the event must call the base method.
 * nextResponder() is asked anew at each step, and the shared pointer it returns keeps that
 * responder alive during the call. Without a next responder the event is dropped.
 */
#include <AppKit/NSResponder.h>

#include <AppKit/NSEvent.h>

void NSResponder::mouseDown(const NSEvent& event) {
    if (auto next = nextResponder())
        next->mouseDown(event);
}

void NSResponder::mouseUp(const NSEvent& event) {
    if (auto next = nextResponder())
        next->mouseUp(event);
}

void NSResponder::mouseDragged(const NSEvent& event) {
    if (auto next = nextResponder())
        next->mouseDragged(event);
}

void NSResponder::mouseMoved(const NSEvent& event) {
    if (auto next = nextResponder())
        next->mouseMoved(event);
}

void NSResponder::mouseEntered(const NSEvent& event) {
    if (auto next = nextResponder())
        next->mouseEntered(event);
}

void NSResponder::mouseExited(const NSEvent& event) {
    if (auto next = nextResponder())
        next->mouseExited(event);
}

void NSResponder::rightMouseDown(const NSEvent& event) {
    if (auto next = nextResponder())
        next->rightMouseDown(event);
}

void NSResponder::rightMouseUp(const NSEvent& event) {
    if (auto next = nextResponder())
        next->rightMouseUp(event);
}

void NSResponder::scrollWheel(const NSEvent& event) {
    if (auto next = nextResponder())
        next->scrollWheel(event);
}

void NSResponder::keyDown(const NSEvent& event) {
    if (auto next = nextResponder())
        next->keyDown(event);
}

void NSResponder::keyUp(const NSEvent& event) {
    if (auto next = nextResponder())
        next->keyUp(event);
}

void NSResponder::pressureChange(const NSEvent& event) {
    if (auto next = nextResponder())
        next->pressureChange(event);
}
