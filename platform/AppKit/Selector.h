#pragma once

#include <Foundation/NSObject.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>

// A named action: a method of a class that a control, a menu item or a gesture calls on a
// target it was given at run time. The name tells actions apart; the method is called
// only on objects of the class that declares it.
class Selector {
public:
    Selector() = default;
    // An action known by its name alone: no object implements it, so sending it does nothing.
    explicit Selector(std::string name) : _name(std::move(name)) {}
    template <class T> Selector(std::string name, void (T::*method)(const std::shared_ptr<void>& sender)) {
        static_assert(std::is_base_of_v<NSObject, T>, "actions are methods of NSObject classes");
        _name = std::move(name);
        _invoke = [method](NSObject& object, const std::shared_ptr<void>& sender) {
            auto* target = dynamic_cast<T*>(&object);
            if (target)
                (target->*method)(sender);
            return target != nullptr;
        };
        _responds = [](const NSObject& object) { return dynamic_cast<const T*>(&object) != nullptr; };
    }
    template <class T> Selector(std::string name, void (T::*method)()) {
        static_assert(std::is_base_of_v<NSObject, T>, "actions are methods of NSObject classes");
        _name = std::move(name);
        _invoke = [method](NSObject& object, const std::shared_ptr<void>&) {
            auto* target = dynamic_cast<T*>(&object);
            if (target)
                (target->*method)();
            return target != nullptr;
        };
        _responds = [](const NSObject& object) { return dynamic_cast<const T*>(&object) != nullptr; };
    }

    const std::string& name() const { return _name; }
    explicit operator bool() const { return static_cast<bool>(_invoke); }
    bool respondsTo(const NSObject& object) const { return _responds && _responds(object); }
    // Calls the method on the object; false when the object does not implement it.
    bool perform(NSObject& target, const std::shared_ptr<void>& sender) const {
        return _invoke && _invoke(target, sender);
    }

    friend bool operator==(const Selector& a, const Selector& b) {
        return a._name == b._name && static_cast<bool>(a) == static_cast<bool>(b);
    }

private:
    std::string _name;
    std::function<bool(NSObject&, const std::shared_ptr<void>&)> _invoke;
    std::function<bool(const NSObject&)> _responds;
};

// The sender of an action as the class it is, or none when it is of another class.
// Senders are objects of NSObject classes (controls, menu items), whose NSObject part
// starts the object.
template <class T> std::shared_ptr<T> senderAs(const std::shared_ptr<void>& sender) {
    return std::dynamic_pointer_cast<T>(std::static_pointer_cast<NSObject>(sender));
}
