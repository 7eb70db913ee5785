#pragma once

#include <SwiftUI/View.h>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <vector>

namespace SwiftUI {

// What a person can do with a control: press a button, or change what a toggle, a text
// field or a picker is bound to. Shared by the control's description and its nodes.
class ViewControls {
public:
    // A button's, that runs `action` when pressed; the action is kept in the same block.
    template <std::invocable F> static std::shared_ptr<const ViewControls> button(F action);
    template <class T> static std::shared_ptr<const ViewControls> bound(Binding<T> binding);

    virtual ~ViewControls() = default;
    virtual bool isButton() const { return false; }
    virtual void press() const {}
    // Each is null unless the control is of its kind.
    virtual const Binding<bool>* isOn() const { return nullptr; }
    virtual const Binding<std::string>* value() const { return nullptr; }
    virtual const Binding<AnyHashable>* selection() const { return nullptr; }
};

namespace detail {

template <class F> class ButtonControls final : public ViewControls {
public:
    explicit ButtonControls(F action) : _action(std::move(action)) {}
    bool isButton() const override { return true; }
    void press() const override {
        if constexpr (std::is_same_v<F, std::function<void()>>)
            if (!_action)
                return;
        _action();
    }

private:
    mutable F _action;
};

template <class T> class BoundControls final : public ViewControls {
public:
    explicit BoundControls(Binding<T> binding) : _binding(std::move(binding)) {}
    const Binding<bool>* isOn() const override { return get<bool>(); }
    const Binding<std::string>* value() const override { return get<std::string>(); }
    const Binding<AnyHashable>* selection() const override { return get<AnyHashable>(); }

private:
    template <class U> const Binding<U>* get() const {
        if constexpr (std::is_same_v<T, U>)
            return &_binding;
        else
            return nullptr;
    }
    Binding<T> _binding;
};

} // namespace detail

template <std::invocable F> std::shared_ptr<const ViewControls> ViewControls::button(F action) {
    return std::make_shared<const detail::ButtonControls<F>>(std::move(action));
}

template <class T> std::shared_ptr<const ViewControls> ViewControls::bound(Binding<T> binding) {
    return std::make_shared<const detail::BoundControls<T>>(std::move(binding));
}

} // namespace SwiftUI

namespace SwiftUI::detail {

struct PresentationDescription {
    enum class Kind { sheet, alert };
    Kind kind = Kind::sheet;
    std::optional<Binding<bool>> isPresented;
    std::function<AnyView()> content; // a sheet's
    std::string title;                // an alert's, with its buttons and message
    std::vector<AnyView> actions;
    std::optional<std::string> message;
};

// What an AnyView holds. Primitive views fill the fields of their kind; a view of the
// application's own is kept as the value itself and built by the graph.
struct ViewDescription {
    enum class Form { empty, primitive, custom, forEach };
    Form form = Form::empty;

    std::string kind; // "Text", "Button", "VStack", ...
    std::string text;
    std::string systemImage;
    std::optional<ButtonRole> role;
    std::vector<Attribute> attributes;
    std::vector<AnyView> children;
    std::optional<AnyHashable> tag;

    std::shared_ptr<const ViewControls> controls;

    std::shared_ptr<View> view;
    std::vector<DynamicProperty*> properties;
    std::optional<std::type_index> viewType;

    std::vector<std::pair<AnyHashable, AnyView>> elements;

    std::vector<std::function<void(EnvironmentValues&)>> environment;
    std::vector<PresentationDescription> presentations;
};

} // namespace SwiftUI::detail
