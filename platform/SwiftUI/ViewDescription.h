#pragma once

#include <SwiftUI/View.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

namespace SwiftUI {

// What a person can do with a control. Shared by the control's description and its nodes.
struct ViewControls {
    std::function<void()> action = nullptr;                       // a button's
    std::optional<Binding<bool>> isOn = std::nullopt;             // a toggle's
    std::optional<Binding<std::string>> value = std::nullopt;     // a text field's
    std::optional<Binding<AnyHashable>> selection = std::nullopt; // a picker's
};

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

    std::shared_ptr<ViewControls> controls;

    std::shared_ptr<View> view;
    std::vector<DynamicProperty*> properties;
    std::optional<std::type_index> viewType;

    std::vector<std::pair<AnyHashable, AnyView>> elements;

    std::vector<std::function<void(EnvironmentValues&)>> environment;
    std::vector<PresentationDescription> presentations;
};

} // namespace SwiftUI::detail
