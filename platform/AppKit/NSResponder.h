#pragma once

#include <Foundation/NSObject.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSEvent;

// The base of the objects that take part in the user interface: the application, its
// delegate, windows, views and their controllers. An event that a responder does not
// handle goes on to its next responder (for a view, its superview); the chain ends
// silently.
class NSResponder : public NSObject, public std::enable_shared_from_this<NSResponder> {
public:
    ~NSResponder() override = default;

    virtual std::shared_ptr<NSResponder> nextResponder() const { return _nextResponder.lock(); }
    void setNextResponder(const std::shared_ptr<NSResponder>& responder) { _nextResponder = responder; }

    // Called by the code that builds an interface, once its outlets are connected.
    virtual void awakeFromNib() {}

    // Pointer and keyboard events; each passes the event on to the next responder.
    virtual void mouseDown(const NSEvent& event);
    virtual void mouseUp(const NSEvent& event);
    virtual void mouseDragged(const NSEvent& event);
    virtual void mouseMoved(const NSEvent& event);
    virtual void mouseEntered(const NSEvent& event);
    virtual void mouseExited(const NSEvent& event);
    virtual void rightMouseDown(const NSEvent& event);
    virtual void rightMouseUp(const NSEvent& event);
    virtual void scrollWheel(const NSEvent& event);
    virtual void pressureChange(const NSEvent& event);
    virtual void keyDown(const NSEvent& event);
    virtual void keyUp(const NSEvent& event);

    virtual bool acceptsFirstResponder() const { return false; }
    virtual bool becomeFirstResponder() { return true; }
    virtual bool resignFirstResponder() { return true; }

    // What assistive technologies read of the object.
    virtual bool isAccessibilityElement() const { return _accessibility.element; }
    void setAccessibilityElement(bool element) { _accessibility.element = element; }
    virtual std::string accessibilityLabel() const { return _accessibility.label; }
    void setAccessibilityLabel(std::string label) { _accessibility.label = std::move(label); }
    virtual std::optional<std::string> accessibilityTitle() const { return _accessibility.title; }
    void setAccessibilityTitle(std::optional<std::string> title) { _accessibility.title = std::move(title); }
    virtual std::string accessibilityRole() const { return _accessibility.role; }
    void setAccessibilityRole(std::string role) { _accessibility.role = std::move(role); }
    // Hidden from assistive technologies, or shown to them as not usable.
    bool isAccessibilityHidden() const { return _accessibility.hidden; }
    void setAccessibilityHidden(bool hidden) { _accessibility.hidden = hidden; }
    bool isAccessibilityEnabled() const { return _accessibility.enabled; }
    void setAccessibilityEnabled(bool enabled) { _accessibility.enabled = enabled; }
    // What a value-bearing element holds now (a bar's amount as a double) and its range;
    // empty when it has none, as a bar of unknown length.
    virtual std::any accessibilityValue() const { return _accessibility.value; }
    void setAccessibilityValue(std::any value) { _accessibility.value = std::move(value); }
    virtual std::any accessibilityMinValue() const { return {}; }
    virtual std::any accessibilityMaxValue() const { return {}; }
    // The value in words, where the value alone does not tell it.
    virtual std::string accessibilityValueDescription() const { return _accessibility.valueDescription; }
    void setAccessibilityValueDescription(std::string text) {
        _accessibility.valueDescription = std::move(text);
    }
    virtual std::vector<std::shared_ptr<NSObject>> accessibilitySelectedChildren() const { return {}; }

protected:
    // shared_from_this() as the derived type; only valid once the object is owned by a shared_ptr.
    template <class T> std::shared_ptr<T> sharedAs() {
        return std::static_pointer_cast<T>(shared_from_this());
    }
    template <class T> std::weak_ptr<T> weakAs() {
        return std::static_pointer_cast<T>(weak_from_this().lock());
    }

private:
    struct Accessibility {
        bool element = false;
        std::string label;
        std::optional<std::string> title;
        std::string role;
        std::any value;
        std::string valueDescription;
        bool hidden = false;
        bool enabled = true;
    };
    std::weak_ptr<NSResponder> _nextResponder;
    Accessibility _accessibility;
};
