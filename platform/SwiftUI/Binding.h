#pragma once

#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

namespace SwiftUI {

// A two-way connection to a value that someone else owns: a view's State, a field of an
// observed object, or a part of another binding.
template <class T> class Binding {
public:
    Binding(std::function<T()> get, std::function<void(T)> set)
        : _get(std::move(get)), _set(std::move(set)) {}

    // A binding that always reads `value` and ignores writes.
    static Binding constant(T value) {
        return Binding([value] { return value; }, [](T) {});
    }

    T get() const { return _get(); }
    void set(T value) const { _set(std::move(value)); }

    // A binding to one field of the bound value; writing it writes the whole value back.
    template <class M, class C = T>
    requires std::is_class_v<C> Binding<M> member(M C::*field)
    const {
        auto whole = *this;
        return Binding<M>([whole, field] { return whole.get().*field; },
                          [whole, field](M value) {
                              auto changed = whole.get();
                              changed.*field = std::move(value);
                              whole.set(std::move(changed));
                          });
    }

private:
    std::function<T()> _get;
    std::function<void(T)> _set;
};

} // namespace SwiftUI
