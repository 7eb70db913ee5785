/*
 * Builds NSEvent values through factories that set the fields their type carries and leave the
 * others at their defaults, and holds the process-wide keyboard, event source and local monitors.
 * Keyboard and source share one mutex and are handed out as shared pointers, so a caller can go on
 * using the one it got after a replacement. The monitor list has no lock and belongs to the main
 * thread. An event passes the matching monitors in the order they were added, each seeing what the
 * previous one returned.
 */
#include <AppKit/NSEvent.h>

#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>

#include <mutex>
#include <vector>

namespace {

// Hold this around every use of keyboard() and source(), which return bare references to the
// shared pointers.
std::mutex inputMutex;

std::shared_ptr<platform::KeyboardState>& keyboard() {
    static std::shared_ptr<platform::KeyboardState>& state =
        *new std::shared_ptr<platform::KeyboardState>(std::make_shared<platform::NoKeyboardState>());
    return state;
}

std::shared_ptr<platform::EventSource>& source() {
    static std::shared_ptr<platform::EventSource>& events =
        *new std::shared_ptr<platform::EventSource>(std::make_shared<platform::NoEventSource>());
    return events;
}

} // namespace

NSEvent NSEvent::mouseEvent(EventType type, NSPoint location, ModifierFlags modifierFlags,
                            const std::shared_ptr<NSWindow>& window, long clickCount) {
    NSEvent event;
    event._type = type;
    event._location = location;
    event._modifierFlags = modifierFlags;
    event._timestamp = Date::now().timeIntervalSinceReferenceDate;
    event._window = window;
    event._clickCount = clickCount;
    return event;
}

NSEvent NSEvent::pressureEvent(NSPoint location, long stage, const std::shared_ptr<NSWindow>& window) {
    // The click count is passed as 0 because mouseEvent() would otherwise default to 1.
    NSEvent event = mouseEvent(EventType::pressure, location, {}, window, 0);
    event._stage = stage;
    return event;
}

NSEvent NSEvent::keyEvent(EventType type, std::string characters, unsigned short keyCode,
                          ModifierFlags modifierFlags, const std::shared_ptr<NSWindow>& window) {
    NSEvent event;
    event._type = type;
    event._characters = std::move(characters);
    event._keyCode = keyCode;
    event._modifierFlags = modifierFlags;
    event._timestamp = Date::now().timeIntervalSinceReferenceDate;
    event._window = window;
    return event;
}

NSEvent NSEvent::enterExitEvent(EventType type, NSPoint location, const std::shared_ptr<NSTrackingArea>& area,
                                const std::shared_ptr<NSWindow>& window) {
    // Takes the modifiers from the keyboard as it is now, since the caller passes none.
    NSEvent event = mouseEvent(type, location, modifierFlags(), window, 0);
    event._trackingArea = area;
    return event;
}

NSEvent NSEvent::scrollEvent(NSPoint location, CGFloat deltaX, CGFloat deltaY,
                             const std::shared_ptr<NSWindow>& window) {
    NSEvent event = mouseEvent(EventType::scrollWheel, location, {}, window, 0);
    event._deltaX = deltaX;
    event._deltaY = deltaY;
    return event;
}

NSEvent NSEvent::withWindow(const std::shared_ptr<NSWindow>& window) const {
    NSEvent event = *this;
    // The location is kept as it was, not converted to the new window's coordinates.
    event._window = window;
    return event;
}

NSEvent NSEvent::withLocation(NSPoint location) const {
    NSEvent event = *this;
    event._location = location;
    return event;
}

NSEvent::ModifierFlags NSEvent::modifierFlags() {
    // The mutex is released once keyboardState() returns, so the keyboard is asked without it.
    return keyboardState()->modifierFlags();
}

std::shared_ptr<platform::KeyboardState> NSEvent::keyboardState() {
    std::lock_guard lock(inputMutex);
    return keyboard();
}

void NSEvent::setKeyboardState(std::shared_ptr<platform::KeyboardState> state) {
    std::lock_guard lock(inputMutex);
    // Null brings back NoKeyboardState, so modifierFlags() needs no null check.
    keyboard() = state ? std::move(state) : std::make_shared<platform::NoKeyboardState>();
}

std::shared_ptr<platform::EventSource> NSEvent::eventSource() {
    std::lock_guard lock(inputMutex);
    return source();
}

void NSEvent::setEventSource(std::shared_ptr<platform::EventSource> events) {
    std::lock_guard lock(inputMutex);
    source() = events ? std::move(events) : std::make_shared<platform::NoEventSource>();
}

namespace {

struct LocalEventMonitor {
    NSEvent::EventTypeMask mask;
    NSEvent::LocalMonitor handler;
};

// Main thread only, like the events they see.
std::vector<std::shared_ptr<LocalEventMonitor>>& localMonitors() {
    static std::vector<std::shared_ptr<LocalEventMonitor>> monitors;
    return monitors;
}

} // namespace

std::shared_ptr<void> NSEvent::addLocalMonitorForEvents(EventTypeMask mask, LocalMonitor handler) {
    auto monitor = std::make_shared<LocalEventMonitor>(LocalEventMonitor{mask, std::move(handler)});
    localMonitors().push_back(monitor);
    // The token shares ownership with the list, so dropping it does not end the monitor.
    return monitor;
}

void NSEvent::removeMonitor(const std::shared_ptr<void>& monitor) {
    // Matches by address; a null or already removed token erases nothing.
    std::erase_if(localMonitors(), [&](const auto& each) { return each.get() == monitor.get(); });
}

std::optional<NSEvent> NSEvent::passThroughLocalMonitors(const NSEvent& event) {
    std::optional<NSEvent> current = event;
    // A copy: a handler may add or remove monitors.
    auto monitors = localMonitors();
    // A monitor removed during the pass still sees this event, and one added waits for the next.
    for (auto& monitor : monitors) {
        // Tests the current type, not the original: a keyDown (bit 10) that a handler turns into a
        // keyUp (bit 11) skips later monitors with mask 1024 and reaches those with 2048.
        if (!monitor->mask.matches(current->type()))
            continue;
        current = monitor->handler(*current);
        // Stopping here is required, since the next round would dereference an empty optional.
        if (!current)
            break;
    }
    return current;
}
