#pragma once

#include <SwiftUI/Binding.h>
#include <SwiftUI/DynamicProperty.h>

#include <Combine/ObservableObject.h>

#include <concepts>
#include <memory>

namespace SwiftUI {

// An object that someone else owns and that the view follows: every objectWillChange()
// it sends asks the view's graph for a rebuild, at most one per main-loop turn.
template <class T>
requires std::derived_from<T, Combine::ObservableObject>
class ObservedObject : public DynamicProperty {
public:
    ObservedObject(std::shared_ptr<T> object) : _object(std::move(object)) {}

    T& operator*() const { return *_object; }
    T* operator->() const { return _object.get(); }
    const std::shared_ptr<T>& object() const { return _object; }

protected:
    void update(PropertyUpdate& update) override { observe(update.graph, _object); }

private:
    std::shared_ptr<T> _object;
};

} // namespace SwiftUI
