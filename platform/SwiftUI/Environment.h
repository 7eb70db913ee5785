#pragma once

#include <SwiftUI/DynamicProperty.h>

#include <type_traits>
#include <utility>

namespace SwiftUI {

// A value read from the environment of the place where the view is built:
// Environment<EnvironmentValues::Dismiss> dismiss; ... dismiss();
template <class Key> class Environment : public DynamicProperty {
public:
    using Value = typename Key::Value;

    const Value& value() const { return _value; }
    const Value* operator->() const { return &_value; }
    template <class... Args>
    requires std::is_invocable_v<const Value&, Args...>
    decltype(auto) operator()(Args&&... args) const { return _value(std::forward<Args>(args)...); }

protected:
    void update(PropertyUpdate& update) override { _value = update.environment.template get<Key>(); }

private:
    Value _value = Key::defaultValue();
};

} // namespace SwiftUI
