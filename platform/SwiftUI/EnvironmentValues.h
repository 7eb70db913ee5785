#pragma once

#include <functional>
#include <map>
#include <memory>
#include <typeindex>
#include <utility>

namespace SwiftUI {

// Closes the presentation that shows the view (a sheet); does nothing elsewhere.
struct DismissAction {
    std::function<void()> dismiss;
    void operator()() const {
        if (dismiss)
            dismiss();
    }
};

// Values that a view hands down to everything inside it. A key is a type with a Value,
// a name and a defaultValue().
class EnvironmentValues {
public:
    struct Dismiss {
        using Value = DismissAction;
        static constexpr const char* name = "dismiss";
        static Value defaultValue() { return {}; }
    };
    struct DefaultMinListRowHeight {
        using Value = double;
        static constexpr const char* name = "defaultMinListRowHeight";
        static Value defaultValue() { return 0; }
    };

    template <class Key> typename Key::Value get() const {
        auto it = _values.find(std::type_index(typeid(Key)));
        if (it == _values.end())
            return Key::defaultValue();
        return *std::static_pointer_cast<const typename Key::Value>(it->second);
    }
    template <class Key> void set(typename Key::Value value) {
        _values[std::type_index(typeid(Key))] = std::make_shared<const typename Key::Value>(std::move(value));
    }

private:
    std::map<std::type_index, std::shared_ptr<const void>> _values;
};

} // namespace SwiftUI
