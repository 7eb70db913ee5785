#pragma once

#include <SwiftUI/EnvironmentValues.h>
#include <SwiftUI/View.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

class NSView;

namespace SwiftUI {

// What a view that shows an AppKit view is given when it makes and updates it.
struct NSViewRepresentableContext {
    std::shared_ptr<void> coordinator;
    EnvironmentValues environment;
};

// What a person can do with a control. Shared by the control's description and its nodes.
struct ViewControls {
    std::function<void()> action = nullptr;                       // a button's
    std::optional<Binding<bool>> isOn = std::nullopt;             // a toggle's
    std::optional<Binding<std::string>> value = std::nullopt;     // a text field's
    std::optional<Binding<AnyHashable>> selection = std::nullopt; // a picker's
};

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

    std::shared_ptr<PlatformViewDescription> platformView;
    // Set by .id(): the view's place is its own, so a new id is a new view.
    std::optional<AnyHashable> explicitIdentity;
    std::optional<Frame> frameLimits;
};

} // namespace SwiftUI::detail
