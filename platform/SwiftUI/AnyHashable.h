#pragma once

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <typeinfo>

namespace SwiftUI {

// Any value with equality and std::hash, erased: an element's identity in ForEach or a
// picker option's tag. Values of different types are never equal.
class AnyHashable {
public:
    template <class T>
    requires(!std::same_as<std::decay_t<T>, AnyHashable> && !std::is_pointer_v<std::decay_t<T>>)
        AnyHashable(T value)
        : _box(std::make_shared<const Box<std::decay_t<T>>>(std::move(value))) {}
    // Text literals are kept as text, never as the address of their characters.
    AnyHashable(const char* text) : AnyHashable(std::string(text)) {}

    std::size_t hash() const { return _box->hash(); }
    const std::type_info& type() const { return _box->type(); }
    // The value, when it is a T.
    template <class T> const T* as() const {
        auto box = dynamic_cast<const Box<T>*>(_box.get());
        return box ? &box->value : nullptr;
    }

    friend bool operator==(const AnyHashable& a, const AnyHashable& b) { return a._box->equals(*b._box); }

    // Where the value is kept, to fetch it into the cache ahead of a comparison.
    const void* address() const { return _box.get(); }

private:
    struct Base {
        virtual ~Base() = default;
        virtual bool equals(const Base& other) const = 0;
        virtual std::size_t hash() const = 0;
        virtual const std::type_info& type() const = 0;
    };
    template <class T> struct Box final : Base {
        explicit Box(T v) : value(std::move(v)) {}
        bool equals(const Base& other) const override {
            auto box = dynamic_cast<const Box*>(&other);
            return box && box->value == value;
        }
        std::size_t hash() const override { return std::hash<T>()(value); }
        const std::type_info& type() const override { return typeid(T); }
        T value;
    };

    std::shared_ptr<const Base> _box;
};

} // namespace SwiftUI

template <> struct std::hash<SwiftUI::AnyHashable> {
    std::size_t operator()(const SwiftUI::AnyHashable& value) const noexcept { return value.hash(); }
};
