/*
 * Brings events from the event source to a window, and actions to the object that answers them.
 * nextEvent returns the first due event that the mask accepts, sendEvent dispatches one, and
 * sendAction falls back on targetForAction when it has no target. Both event methods set the
 * current event, but only sendEvent puts the earlier one back.
 */
#include <AppKit/NSApplication.h>

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>

#include <utility>

void NSApplication::sendEvent(const NSEvent& event) {
    platform::assertMainThread();
    auto passed = NSEvent::passThroughLocalMonitors(event);
    if (!passed)
        return;
    // What the monitors returned is dispatched, not the argument. The earlier event is kept so
    // that a nested sendEvent restores it on the way out.
    auto previous = std::exchange(_currentEvent, *passed);
    auto window = passed->window();
    if (!window)
        window = keyWindow();
    if (window)
        window->sendEvent(*passed);
    _currentEvent = std::move(previous);
}

std::optional<NSEvent> NSApplication::nextEvent(NSEvent::EventTypeMask mask, Date expiration,
                                                NSRunLoop::Mode mode) {
    platform::assertMainThread();
    auto source = NSEvent::eventSource();
    for (;;) {
        auto due = source->nextEventDate();
        if (!due)
            return std::nullopt;
        if (*due <= Date::now()) {
            auto event = source->takeEvent();
            if (!event)
                return std::nullopt;
            // The event has already been taken from the source, so one that does not match is
            // dropped.
            if (mask.matches(event->type())) {
                _currentEvent = event;
                return event;
            }
            continue;
        }
        // With an event due in 5 seconds and an expiration in 2, the wait lasts at most 2 seconds
        // and yields none.
        auto until = *due < expiration ? *due : expiration;
        NSRunLoop::main().run(mode, until);
        NSRunLoop::main().runPending(mode);
        // An event due by the expiration is still delivered on the next pass, even if the wait
        // overran.
        if (Date::now() >= expiration && *due > expiration)
            return std::nullopt;
    }
}

namespace {

// An object of the chain as an NSObject, when it is one.
template <class T> std::shared_ptr<NSObject> asObject(const std::shared_ptr<T>& object) {
    // The returned pointer shares ownership with the original while pointing at its NSObject part.
    if (auto* base = dynamic_cast<NSObject*>(object.get()))
        return std::shared_ptr<NSObject>(object, base);
    return nullptr;
}

} // namespace

std::shared_ptr<NSObject> NSApplication::targetForAction(const Selector& action) const {
    if (!action)
        return nullptr;
    std::vector<std::shared_ptr<NSObject>> chain;
    if (auto window = keyWindow()) {
        for (auto responder = window->firstResponder(); responder; responder = responder->nextResponder())
            chain.push_back(responder);
        chain.push_back(window);
        chain.push_back(asObject(window->delegate()));
    }
    chain.push_back(std::const_pointer_cast<NSResponder>(shared_from_this()));
    chain.push_back(asObject(delegate()));
    // Entries may be null, as a delegate can be unset or not be an NSObject.
    for (auto& object : chain)
        if (object && action.respondsTo(*object))
            return object;
    return nullptr;
}

bool NSApplication::sendAction(const Selector& action, const std::shared_ptr<NSObject>& target,
                               const std::shared_ptr<void>& sender) {
    platform::assertMainThread();
    auto receiver = target ? target : targetForAction(action);
    return receiver && action.perform(*receiver, sender);
}

std::shared_ptr<NSObject> NSApplication::accessibilityFocusedUIElement() const {
    return NSAccessibility::assistiveTechnology()->focusedElement();
}
