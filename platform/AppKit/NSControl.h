#pragma once

#include <AppKit/NSView.h>

#include <functional>
#include <memory>
#include <string>

// A view the person acts on: it holds its value and sends its action to its target, as
// the interface file connected them. Tests act like the person: set the value, then
// sendAction().
class NSControl : public NSView {
public:
    // Connects the control to a method of its target. The target is held weakly: once it
    // is released the control sends nothing.
    template <class T>
    void setTarget(const std::shared_ptr<T>& target, void (T::*action)(const std::shared_ptr<void>&)) {
        _target = target;
        _action = [action](void* object, const std::shared_ptr<void>& sender) {
            (static_cast<T*>(object)->*action)(sender);
        };
    }
    std::shared_ptr<void> target() const { return _target.lock(); }
    bool hasAction() const { return static_cast<bool>(_action); }

    // Calls the action with the control as its sender; false when the control is disabled
    // or nothing is connected.
    bool sendAction();

    const std::string& stringValue() const { return _stringValue; }
    void setStringValue(std::string value) { _stringValue = std::move(value); }

    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }

private:
    std::weak_ptr<void> _target;
    std::function<void(void*, const std::shared_ptr<void>&)> _action;
    std::string _stringValue;
    bool _enabled = true;
};
