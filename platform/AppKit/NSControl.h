#pragma once

#include <AppKit/NSFont.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSView.h>
#include <AppKit/Selector.h>

#include <memory>
#include <optional>
#include <string>

// A view the person acts on: it holds its value and sends its action to its target, as
// the interface file connected them. Tests act like the person: set the value, then
// sendAction(). A control without a target sends its action along the responder chain.
class NSControl : public NSView {
public:
    enum class ControlSize : int { regular = 0, small = 1, mini = 2, large = 3 };

    using NSView::NSView;

    // The target is held weakly: once it is released the control sends nothing to it.
    std::shared_ptr<NSObject> target() const { return _target.lock(); }
    void setTarget(const std::shared_ptr<NSObject>& target) { _target = target; }
    const Selector& action() const { return _action; }
    void setAction(Selector action) { _action = std::move(action); }
    // Connects the control to a method of its target.
    template <class T>
    void setTarget(const std::shared_ptr<T>& target, void (T::*action)(const std::shared_ptr<void>&),
                   std::string name = {}) {
        setTarget(std::static_pointer_cast<NSObject>(target));
        setAction(Selector(std::move(name), action));
    }
    bool hasAction() const { return static_cast<bool>(_action); }

    // Sends the action with the control as its sender; false when the control is disabled
    // or nothing took it.
    bool sendAction();
    // Sends another action, to the target given or along the responder chain.
    bool sendAction(const Selector& action, const std::shared_ptr<NSObject>& target);

    virtual const std::string& stringValue() const { return _stringValue; }
    virtual void setStringValue(std::string value);
    long integerValue() const;
    double doubleValue() const;

    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled);
    bool isHighlighted() const { return _highlighted; }
    void setHighlighted(bool highlighted) { _highlighted = highlighted; }
    long tag() const { return _tag; }
    void setTag(long tag) { _tag = tag; }

    // None: the system font of the control's size.
    const std::optional<NSFont>& font() const { return _font; }
    void setFont(std::optional<NSFont> font);
    NSFont effectiveFont() const;
    NSTextAlignment alignment() const { return _alignment; }
    void setAlignment(NSTextAlignment alignment) { _alignment = alignment; }
    NSLineBreakMode lineBreakMode() const { return _lineBreakMode; }
    void setLineBreakMode(NSLineBreakMode mode) { _lineBreakMode = mode; }
    ControlSize controlSize() const { return _controlSize; }
    void setControlSize(ControlSize size) { _controlSize = size; }

    // A control lets vibrancy through when its appearance is a vibrant one.
    bool allowsVibrancy() const override;

private:
    std::weak_ptr<NSObject> _target;
    Selector _action;
    std::string _stringValue;
    bool _enabled = true;
    bool _highlighted = false;
    long _tag = 0;
    std::optional<NSFont> _font;
    NSTextAlignment _alignment = NSTextAlignment::natural;
    NSLineBreakMode _lineBreakMode = NSLineBreakMode::byClipping;
    ControlSize _controlSize = ControlSize::regular;
};
