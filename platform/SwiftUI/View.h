#pragma once

#include <SwiftUI/AnyHashable.h>
#include <SwiftUI/Binding.h>
#include <SwiftUI/DynamicProperty.h>
#include <SwiftUI/EnvironmentValues.h>
#include <SwiftUI/Styles.h>

#include <concepts>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace SwiftUI {

class AnyView;

// A modifier as the recorded tree keeps it: "padding", "font: subheadline".
struct Attribute {
    std::string name;
    std::string value;
    friend bool operator==(const Attribute&, const Attribute&) = default;
};

// A view of the application's own: a value whose body describes its content. Its State,
// ObservedObject and Environment members are brought up to date before each body.
class View {
public:
    virtual ~View() = default;
    virtual AnyView body() const = 0;
};

namespace detail {
struct ViewDescription;
}

// Any view, as a description that a graph builds into recorded nodes. Modifiers are
// called on temporaries, as a body chains them: Text("Clear").bold().font(...).
class AnyView {
public:
    // Shows nothing, but keeps its place among its siblings.
    AnyView();
    template <class V>
    requires std::derived_from<std::decay_t<V>, View> AnyView(V view) {
        // The copy that the graph keeps is made here, so its properties are the ones found.
        DynamicProperty::Collector collector;
        auto kept = std::make_shared<std::decay_t<V>>(std::move(view));
        *this = custom(kept, collector.take(), typeid(std::decay_t<V>));
    }

    AnyView modifier(std::string name, std::string value = {}) &&;
    AnyView padding() && { return std::move(*this).padding(Edge::all); }
    AnyView padding(double length) && { return std::move(*this).padding(Edge::all, length); }
    AnyView padding(Edge::Set edges, std::optional<double> length = std::nullopt) &&;
    AnyView frame(const Frame& frame) &&;
    AnyView font(const Font& font) &&;
    AnyView bold() &&;
    // No limit when absent.
    AnyView lineLimit(std::optional<int> lines) &&;
    AnyView listStyle(const ListStyle& style) &&;
    AnyView buttonStyle(ButtonStyle style) &&;
    AnyView controlSize(ControlSize size) &&;
    AnyView background(Material material) &&;
    AnyView safeAreaPadding(Edge::Set edges, double length) &&;
    // Lays `content` over this view; the two become the children of an "Overlay" node.
    AnyView overlay(Alignment alignment, AnyView content) &&;
    // What a picker option stands for.
    AnyView tag(AnyHashable value) &&;
    // Gives the view an identity of its own: a view with another id is another view, made
    // anew, whose state starts over.
    AnyView id(AnyHashable value) &&;
    // Puts items (ToolbarItem views) in the toolbar of the window or sheet that shows the
    // view; the view and its items become the children of a "Toolbar" node.
    AnyView toolbar(std::vector<AnyView> items) &&;
    // Whether the window that presents the view may be resized.
    AnyView windowResizeBehavior(WindowResizeBehavior behavior) &&;
    // Sets a value of the environment for everything inside this view.
    template <class Key> AnyView environment(typename Key::Value value) && {
        std::string shown;
        if constexpr (std::is_arithmetic_v<typename Key::Value>)
            shown = describe(static_cast<double>(value));
        return std::move(*this).writingEnvironment(
            [value](EnvironmentValues& environment) { environment.template set<Key>(value); },
            Attribute{Key::name, std::move(shown)});
    }

    // Attaches a sheet to the host's window while `isPresented` is true; its content is
    // built only then, with a dismiss action that sets `isPresented` to false.
    AnyView sheet(Binding<bool> isPresented, std::function<AnyView()> content) &&;
    // Asks through the application's presenter once `isPresented` becomes true: a sheet
    // on the host's window, else application-modal. `actions` are buttons (an "OK" when
    // there are none); choosing one runs it and sets `isPresented` to false.
    AnyView alert(std::string title, Binding<bool> isPresented, std::vector<AnyView> actions = {},
                  std::optional<std::string> message = std::nullopt) &&;

    const detail::ViewDescription& description() const { return *_description; }

protected:
    explicit AnyView(std::shared_ptr<detail::ViewDescription> description);
    // The description to change: this view's own, copied first when it is shared.
    detail::ViewDescription& mutableDescription();

private:
    static AnyView custom(std::shared_ptr<View> view, std::vector<DynamicProperty*> properties,
                          std::type_index type);
    AnyView writingEnvironment(std::function<void(EnvironmentValues&)> write, Attribute attribute) &&;

    std::shared_ptr<detail::ViewDescription> _description;
};

} // namespace SwiftUI
