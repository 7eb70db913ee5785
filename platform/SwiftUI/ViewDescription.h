#pragma once

#include <SwiftUI/EnvironmentValues.h>
#include <SwiftUI/View.h>

#include <concepts>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <vector>

class NSView;

namespace SwiftUI {

// What a view that shows an AppKit view is given when it makes and updates it.
struct NSViewRepresentableContext {
    std::shared_ptr<void> coordinator;
    EnvironmentValues environment;
};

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

// What a view that shows an AppKit view asks of its place: make the view once, bring it
// up to date at every build, and take it down when the place goes.
struct PlatformViewDescription {
    std::function<std::shared_ptr<void>()> makeCoordinator;
    std::function<std::shared_ptr<NSView>(NSViewRepresentableContext&)> make;
    std::function<void(NSView&, NSViewRepresentableContext&)> update;
    std::function<void(NSView&, const std::shared_ptr<void>& coordinator)> dismantle;
};

struct PresentationDescription {
    enum class Kind { sheet, alert };
    Kind kind = Kind::sheet;
    std::optional<Binding<bool>> isPresented;
    std::function<AnyView()> content; // a sheet's
    std::string title;                // an alert's, with its buttons and message
    std::vector<AnyView> actions;
    std::optional<std::string> message;
};

// The elements of a ForEach, and the view of each, made when it is asked for.
struct ForEachElements {
    virtual ~ForEachElements() = default;
    virtual std::size_t size() const = 0;
    // Of the i-th element's id: its hash, whether the j-th has the same, and the id itself.
    virtual std::size_t idHash(std::size_t i) const = 0;
    virtual bool sameId(std::size_t i, std::size_t j) const = 0;
    virtual AnyHashable id(std::size_t i) const = 0;
    // Whether `other` is the i-th element's id, without making one.
    virtual bool idIs(std::size_t i, const AnyHashable& other) const = 0;
    virtual AnyView view(std::size_t i) const = 0;
};

// What ForEach identifies its elements by when no id is given: the values themselves.
struct ByValue {};

// Elements identified by idOf(element), or by themselves.
template <class Element, class Content, class IdOf = ByValue> class ForEachOf final : public ForEachElements {
    static constexpr bool byValue = std::is_same_v<IdOf, ByValue>;

public:
    ForEachOf(std::vector<Element> elements, Content content, IdOf idOf = {})
        : _elements(std::move(elements)), _content(std::move(content)) {
        if constexpr (!byValue) {
            _ids.reserve(_elements.size());
            for (const auto& element : _elements)
                _ids.push_back(idOf(element));
        }
    }

    std::size_t size() const override { return _elements.size(); }
    std::size_t idHash(std::size_t i) const override { return std::hash<Id>()(idAt(i)); }
    bool sameId(std::size_t i, std::size_t j) const override { return idAt(i) == idAt(j); }
    AnyHashable id(std::size_t i) const override { return AnyHashable(idAt(i)); }
    bool idIs(std::size_t i, const AnyHashable& other) const override {
        auto value = other.as<Id>();
        return value && *value == idAt(i);
    }
    AnyView view(std::size_t i) const override { return AnyView(_content(_elements[i])); }

private:
    using Id = std::decay_t<typename std::conditional_t<byValue, std::type_identity<Element>,
                                                        std::invoke_result<IdOf&, const Element&>>::type>;

    const Id& idAt(std::size_t i) const {
        if constexpr (byValue)
            return _elements[i];
        else
            return _ids[i];
    }

    std::vector<Element> _elements;
    std::vector<Id> _ids;
    mutable Content _content;
};

// What an AnyView holds. Primitive views fill the fields of their kind; a view of the
// application's own is kept as the value itself and built by the graph.
struct ViewDescription {
    enum class Form { empty, primitive, custom, forEach };
    Form form = Form::empty;

    std::string_view kind; // "Text", "Button", "VStack", ...: always a literal
    std::string text;
    std::string systemImage;
    std::optional<ButtonRole> role;
    std::vector<Attribute> attributes;
    std::vector<AnyView> children;
    std::optional<AnyHashable> tag;

    std::shared_ptr<const ViewControls> controls;

    std::shared_ptr<const View> view;
    std::vector<DynamicProperty*> properties;
    std::optional<std::type_index> viewType;

    std::shared_ptr<const ForEachElements> elements;

    std::vector<std::function<void(EnvironmentValues&)>> environment;
    std::vector<PresentationDescription> presentations;

    std::shared_ptr<PlatformViewDescription> platformView;
    // Set by .id(): the view's place is its own, so a new id is a new view.
    std::optional<AnyHashable> explicitIdentity;
    std::optional<Frame> frameLimits;
};

} // namespace SwiftUI::detail
