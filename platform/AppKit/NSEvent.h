#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/Date.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class NSTrackingArea;
class NSWindow;

namespace platform {
class KeyboardState;
class EventSource;
} // namespace platform

// The modifier keys held with an event.
struct NSEventModifierFlags {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t capsLockMask = 1 << 16;
    static constexpr std::uint64_t shiftMask = 1 << 17;
    static constexpr std::uint64_t controlMask = 1 << 18;
    static constexpr std::uint64_t optionMask = 1 << 19;
    static constexpr std::uint64_t commandMask = 1 << 20;

    static constexpr NSEventModifierFlags capsLock() { return {capsLockMask}; }
    static constexpr NSEventModifierFlags shift() { return {shiftMask}; }
    static constexpr NSEventModifierFlags control() { return {controlMask}; }
    static constexpr NSEventModifierFlags option() { return {optionMask}; }
    static constexpr NSEventModifierFlags command() { return {commandMask}; }

    constexpr bool contains(NSEventModifierFlags other) const {
        return (rawValue & other.rawValue) == other.rawValue;
    }
    friend constexpr NSEventModifierFlags operator|(NSEventModifierFlags a, NSEventModifierFlags b) {
        return {a.rawValue | b.rawValue};
    }
    friend constexpr bool operator==(NSEventModifierFlags, NSEventModifierFlags) = default;
};

// An event of the pointer or the keyboard, as a value: its type, where it happened in its
// window, the modifier keys held with it and what else its type carries.
class NSEvent {
public:
    using ModifierFlags = NSEventModifierFlags;

    enum class EventType : int {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        mouseMoved = 5,
        leftMouseDragged = 6,
        rightMouseDragged = 7,
        mouseEntered = 8,
        mouseExited = 9,
        keyDown = 10,
        keyUp = 11,
        flagsChanged = 12,
        scrollWheel = 22,
        pressure = 34,
    };

    // A set of event types, for waiting on some of them.
    struct EventTypeMask {
        std::uint64_t rawValue = 0;

        static constexpr EventTypeMask of(EventType type) {
            return {std::uint64_t{1} << static_cast<int>(type)};
        }
        static constexpr EventTypeMask any() { return {~std::uint64_t{0}}; }
        static constexpr EventTypeMask leftMouseUp() { return of(EventType::leftMouseUp); }
        static constexpr EventTypeMask leftMouseDragged() { return of(EventType::leftMouseDragged); }
        constexpr bool matches(EventType type) const { return (rawValue & of(type).rawValue) != 0; }
        friend constexpr EventTypeMask operator|(EventTypeMask a, EventTypeMask b) {
            return {a.rawValue | b.rawValue};
        }
        friend constexpr bool operator==(EventTypeMask, EventTypeMask) = default;
    };

    // A button or a movement of the pointer at a location in the window's coordinates.
    static NSEvent mouseEvent(EventType type, NSPoint location, ModifierFlags modifierFlags = {},
                              const std::shared_ptr<NSWindow>& window = nullptr, long clickCount = 1);
    // A key pressed or released.
    static NSEvent keyEvent(EventType type, std::string characters, unsigned short keyCode,
                            ModifierFlags modifierFlags = {},
                            const std::shared_ptr<NSWindow>& window = nullptr);
    // The pointer crossing the edge of a tracking area.
    static NSEvent enterExitEvent(EventType type, NSPoint location,
                                  const std::shared_ptr<NSTrackingArea>& area,
                                  const std::shared_ptr<NSWindow>& window);
    // A change of pressure on the trackpad; stage 2 is a force click.
    static NSEvent pressureEvent(NSPoint location, long stage,
                                 const std::shared_ptr<NSWindow>& window = nullptr);
    // A turn of the scroll wheel or a swipe, in points.
    static NSEvent scrollEvent(NSPoint location, CGFloat deltaX, CGFloat deltaY,
                               const std::shared_ptr<NSWindow>& window = nullptr);

    EventType type() const { return _type; }
    NSPoint locationInWindow() const { return _location; }
    // The modifier keys held with this event (modifierFlags() reads the keyboard now).
    ModifierFlags eventModifierFlags() const { return _modifierFlags; }
    // When it happened, in seconds since the reference date.
    TimeInterval timestamp() const { return _timestamp; }
    std::shared_ptr<NSWindow> window() const { return _window.lock(); }
    long clickCount() const { return _clickCount; }
    const std::string& characters() const { return _characters; }
    unsigned short keyCode() const { return _keyCode; }
    std::shared_ptr<NSTrackingArea> trackingArea() const { return _trackingArea.lock(); }
    CGFloat scrollingDeltaX() const { return _deltaX; }
    CGFloat scrollingDeltaY() const { return _deltaY; }
    long stage() const { return _stage; }

    // The same event in another window (or at another place in it).
    NSEvent withWindow(const std::shared_ptr<NSWindow>& window) const;
    NSEvent withLocation(NSPoint location) const;

    // The modifier keys held now, as the keyboard reports them.
    static ModifierFlags modifierFlags();

    // Handlers that see the application's events of the mask before their windows do, on
    // the main thread; a handler returns the event to pass on, or none to swallow it. The
    // token ends the monitor when handed to removeMonitor().
    using LocalMonitor = std::function<std::optional<NSEvent>(const NSEvent&)>;
    static std::shared_ptr<void> addLocalMonitorForEvents(EventTypeMask mask, LocalMonitor handler);
    static void removeMonitor(const std::shared_ptr<void>& monitor);
    // The event after every local monitor of its type has seen it; none when one swallowed it.
    static std::optional<NSEvent> passThroughLocalMonitors(const NSEvent& event);

    static std::shared_ptr<platform::KeyboardState> keyboardState();
    static void setKeyboardState(std::shared_ptr<platform::KeyboardState> state);

    // Where events that a tracking loop waits for come from (NSApplication::nextEvent).
    static std::shared_ptr<platform::EventSource> eventSource();
    static void setEventSource(std::shared_ptr<platform::EventSource> source);

private:
    EventType _type = EventType::mouseMoved;
    NSPoint _location;
    ModifierFlags _modifierFlags;
    TimeInterval _timestamp = 0;
    std::weak_ptr<NSWindow> _window;
    long _clickCount = 0;
    std::string _characters;
    unsigned short _keyCode = 0;
    std::weak_ptr<NSTrackingArea> _trackingArea;
    CGFloat _deltaX = 0;
    CGFloat _deltaY = 0;
    long _stage = 0;
};

namespace platform {

// The keyboard of the person in front of the program.
class KeyboardState {
public:
    virtual ~KeyboardState() = default;
    virtual NSEvent::ModifierFlags modifierFlags() const = 0;
};

// The production keyboard: a headless program has no keyboard whose keys it could see
// held, so no modifier is ever down.
class NoKeyboardState final : public KeyboardState {
public:
    NSEvent::ModifierFlags modifierFlags() const override { return {}; }
};

// The events that come while a view tracks the pointer (a button held down, a drag).
class EventSource {
public:
    virtual ~EventSource() = default;
    // When the next event comes; none when no event can come any more.
    virtual std::optional<Date> nextEventDate() const = 0;
    // The next event, once its date has come.
    virtual std::optional<NSEvent> takeEvent() = 0;
};

// The production source: a headless program has no pointer, so no event ever comes.
class NoEventSource final : public EventSource {
public:
    std::optional<Date> nextEventDate() const override { return std::nullopt; }
    std::optional<NSEvent> takeEvent() override { return std::nullopt; }
};

} // namespace platform
