#pragma once

#include <AppKit/NSEvent.h>

#include <memory>

// Gets the arrow, Return and Escape keys of the application before the focused view does.
class QXArrowKeyEventsObserver {
public:
    virtual ~QXArrowKeyEventsObserver() = default;
    virtual void cancelationKeyWasPressed(const NSEvent& event) = 0;
    virtual void confirmationKeyWasPressed(const NSEvent& event) = 0;
    virtual void keyDownWasPressed(const NSEvent& event) = 0;
    virtual void keyUpWasPressed(const NSEvent& event) = 0;
    // Whether the keys come also while a text field of the key window edits.
    virtual bool observeEvenWhenEditing() const = 0;
};

// The application object's own additions: one registered observer of the arrow keys, which
// takes the down and up arrows, Return, Enter and Escape of every window of the application
// (without Command, Option or Control held); they then go nowhere else. Main thread only.
class QXApp {
public:
    static QXApp& shared();

    std::shared_ptr<QXArrowKeyEventsObserver> arrowKeyEventsObserver() const { return _observer.lock(); }
    // Replaces any observer registered before.
    void registerArrowKeyEventsObserver(const std::shared_ptr<QXArrowKeyEventsObserver>& observer);
    // Ends the registration when the observer is the registered one.
    void unregisterArrowKeyEventsObserver(const QXArrowKeyEventsObserver& observer);

    static constexpr unsigned short returnKeyCode = 36;
    static constexpr unsigned short enterKeyCode = 76;
    static constexpr unsigned short escapeKeyCode = 53;
    static constexpr unsigned short downArrowKeyCode = 125;
    static constexpr unsigned short upArrowKeyCode = 126;

private:
    std::optional<NSEvent> handle(const NSEvent& event);

    std::weak_ptr<QXArrowKeyEventsObserver> _observer;
    std::shared_ptr<void> _monitor;
};
