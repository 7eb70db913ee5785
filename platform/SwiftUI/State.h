#pragma once

#include <SwiftUI/Binding.h>
#include <SwiftUI/DynamicProperty.h>

#include <memory>
#include <utility>

namespace SwiftUI {

// A value that a view owns. The graph keeps it per place of the view across rebuilds:
// the initial value counts only the first time the view appears there. Main thread.
template <class T> class State : public DynamicProperty {
public:
    State() : State(T{}) {}
    State(T initialValue) : _storage(std::make_shared<Storage>(std::move(initialValue))) {}

    const T& get() const { return _storage->value; }
    // Changes the value and asks the view's graph for a rebuild.
    void set(T value) const {
        _storage->value = std::move(value);
        _storage->didChange();
    }
    Binding<T> binding() const {
        auto storage = _storage;
        return Binding<T>([storage] { return storage->value; },
                          [storage](T value) {
                              storage->value = std::move(value);
                              storage->didChange();
                          });
    }

protected:
    void update(PropertyUpdate& update) override {
        if (update.storage) {
            _storage = std::static_pointer_cast<Storage>(update.storage);
        } else {
            _storage->graph = weakGraph(update.graph);
            update.storage = _storage;
        }
    }

private:
    struct Storage : StateStorage {
        explicit Storage(T v) : value(std::move(v)) {}
        T value;
    };
    std::shared_ptr<Storage> _storage;
};

} // namespace SwiftUI
