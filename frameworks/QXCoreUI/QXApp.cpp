/*
 * Routes key-down events of the application to one weakly held observer through a local event
 * monitor. The first registration installs the monitor and later ones only swap the observer. Each
 * event then runs through the filters in handle(), which either returns it for normal dispatch or
 * passes it to the observer and swallows it.
 */
#include <QXCoreUI/QXApp.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSTextView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>

namespace {

// Whether the key window's focus is in text that takes keys.
bool isEditing() {
    auto window = NSApplication::shared()->keyWindow();
    if (!window)
        return false;
    auto responder = window->firstResponder();
    if (auto* field = dynamic_cast<NSTextField*>(responder.get()))
        return field->isEditable();
    if (auto* text = dynamic_cast<NSTextView*>(responder.get()))
        return text->isEditable();
    return false;
}

} // namespace

QXApp& QXApp::shared() {
    static QXApp app;
    return app;
}

void QXApp::registerArrowKeyEventsObserver(const std::shared_ptr<QXArrowKeyEventsObserver>& observer) {
    platform::assertMainThread();
    _observer = observer;
    if (!_monitor)
        _monitor = NSEvent::addLocalMonitorForEvents(NSEvent::EventTypeMask::of(NSEvent::EventType::keyDown),
                                                     [this](const NSEvent& event) { return handle(event); });
}

void QXApp::unregisterArrowKeyEventsObserver(const QXArrowKeyEventsObserver& observer) {
    platform::assertMainThread();
    // An observer that has already been replaced must not end its successor's registration, so
    // identity is checked first. An expired observer locks to null and also returns here, leaving
    // the monitor in place for the next registration.
    if (_observer.lock().get() != &observer)
        return;
    _observer.reset();
    NSEvent::removeMonitor(_monitor);
    _monitor.reset();
}

std::optional<NSEvent> QXApp::handle(const NSEvent& event) {
    // The strong reference keeps the observer alive through its callback, even if that callback
    // unregisters it.
    auto observer = _observer.lock();
    if (!observer)
        return event;
    auto modifiers = event.eventModifierFlags();
    if (modifiers.contains(NSEventModifierFlags::command()) ||
        modifiers.contains(NSEventModifierFlags::option()) ||
        modifiers.contains(NSEventModifierFlags::control()))
        return event;
    auto code = event.keyCode();
    if (code != returnKeyCode && code != enterKeyCode && code != escapeKeyCode && code != downArrowKeyCode &&
        code != upArrowKeyCode)
        return event;
    if (!observer->observeEvenWhenEditing() && isEditing())
        return event;
    switch (code) {
    case escapeKeyCode:
        observer->cancelationKeyWasPressed(event);
        break;
    case downArrowKeyCode:
        observer->keyDownWasPressed(event);
        break;
    case upArrowKeyCode:
        observer->keyUpWasPressed(event);
        break;
    // Only Return (36) and Enter (76) can get here, because the filter above let no other codes
    // through.
    default:
        observer->confirmationKeyWasPressed(event);
        break;
    }
    return std::nullopt;
}
