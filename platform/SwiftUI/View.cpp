/*
 * Builds the descriptions behind AnyView, which a graph later turns into recorded nodes. Most
 * modifiers change the view's own description and hand the view on by move, while overlay and
 * toolbar wrap it in a new node, so modifiers chained after them apply to the wrapper.
 * Descriptions are shared between copies of a view and copied only when one of them is changed. No
 * body, sheet content or environment writer runs here; they are only stored.
 */
#include <SwiftUI/View.h>

#include <SwiftUI/ViewDescription.h>

namespace SwiftUI {

// Even the empty view gets a description, so description() and mutableDescription() have something
// to dereference.
AnyView::AnyView() : _description(std::make_shared<detail::ViewDescription>()) {}

AnyView::AnyView(std::shared_ptr<detail::ViewDescription> description)
    : _description(std::move(description)) {}

detail::ViewDescription& AnyView::mutableDescription() {
    // Another AnyView may hold the same description, and a change in place would show there too.
    // The copy is shallow: children still share their descriptions until they are changed
    // themselves.
    if (_description.use_count() > 1)
        _description = std::make_shared<detail::ViewDescription>(*_description);
    return *_description;
}

AnyView AnyView::custom(std::shared_ptr<View> view, std::vector<DynamicProperty*> properties,
                        std::type_index type) {
    auto description = std::make_shared<detail::ViewDescription>();
    description->form = detail::ViewDescription::Form::custom;
    description->view = std::move(view);
    // These point at members inside the view stored just above, so they stay valid only as long as
    // that object lives; copies of the description share both.
    description->properties = std::move(properties);
    description->viewType = type;
    return AnyView(std::move(description));
}

AnyView AnyView::modifier(std::string name, std::string value) && {
    auto& attributes = mutableDescription().attributes;
    if (attributes.empty())
        attributes.reserve(2); // modifiers mostly come in ones and twos
    // Attributes keep the order of the calls and repeats are not merged: two paddings leave two
    // entries.
    attributes.push_back(Attribute{std::move(name), std::move(value)});
    return std::move(*this);
}

AnyView AnyView::padding(Edge::Set edges, std::optional<double> length) && {
    // The edges come first and the length second, each only if there is something to say:
    // "horizontal 8", "horizontal", "8" or an empty value.
    auto value = describe(edges);
    if (length)
        value += (value.empty() ? "" : " ") + describe(*length);
    return std::move(*this).modifier("padding", std::move(value));
}

AnyView AnyView::frame(const Frame& frame) && {
    // Keeps the numbers beside the text. A second frame replaces these limits as a whole, while
    // the attributes list both frames.
    mutableDescription().frameLimits = frame;
    return std::move(*this).modifier("frame", describe(frame));
}

AnyView AnyView::font(const Font& font) && {
    return std::move(*this).modifier("font", font.name);
}

AnyView AnyView::bold() && {
    return std::move(*this).modifier("bold");
}

AnyView AnyView::lineLimit(std::optional<int> lines) && {
    return std::move(*this).modifier("lineLimit", lines ? std::to_string(*lines) : "none");
}

AnyView AnyView::listStyle(const ListStyle& style) && {
    return std::move(*this).modifier("listStyle", describe(style));
}

AnyView AnyView::buttonStyle(ButtonStyle style) && {
    return std::move(*this).modifier("buttonStyle", describe(style));
}

AnyView AnyView::controlSize(ControlSize size) && {
    return std::move(*this).modifier("controlSize", describe(size));
}

AnyView AnyView::background(Material material) && {
    return std::move(*this).modifier("background", describe(material));
}

AnyView AnyView::safeAreaPadding(Edge::Set edges, double length) && {
    return std::move(*this).modifier("safeAreaPadding", describe(edges) + " " + describe(length));
}

AnyView AnyView::overlay(Alignment alignment, AnyView content) && {
    auto description = std::make_shared<detail::ViewDescription>();
    description->form = detail::ViewDescription::Form::primitive;
    description->kind = "Overlay";
    description->attributes.push_back({"alignment", describe(alignment)});
    // The order matters: the view underneath is the first child and the content over it the
    // second.
    description->children = {std::move(*this), std::move(content)};
    return AnyView(std::move(description));
}

AnyView AnyView::tag(AnyHashable value) && {
    // A later tag replaces an earlier one, and no attribute is recorded for it.
    mutableDescription().tag = std::move(value);
    return std::move(*this);
}

AnyView AnyView::id(AnyHashable value) && {
    mutableDescription().explicitIdentity = std::move(value);
    return std::move(*this);
}

AnyView AnyView::toolbar(std::vector<AnyView> items) && {
    auto description = std::make_shared<detail::ViewDescription>();
    description->form = detail::ViewDescription::Form::primitive;
    description->kind = "Toolbar";
    // The view goes in first, so child 0 is the content and the items follow in their given order;
    // two items make three children.
    description->children.push_back(std::move(*this));
    for (auto& item : items)
        description->children.push_back(std::move(item));
    return AnyView(std::move(description));
}

AnyView AnyView::windowResizeBehavior(WindowResizeBehavior behavior) && {
    return std::move(*this).modifier("windowResizeBehavior", describe(behavior));
}

AnyView AnyView::writingEnvironment(std::function<void(EnvironmentValues&)> write, Attribute attribute) && {
    auto& description = mutableDescription();
    // The writer and its attribute are added as a pair, so the tree names each value that is set.
    description.environment.push_back(std::move(write));
    description.attributes.push_back(std::move(attribute));
    return std::move(*this);
}

AnyView AnyView::sheet(Binding<bool> isPresented, std::function<AnyView()> content) && {
    detail::PresentationDescription presentation;
    presentation.kind = detail::PresentationDescription::Kind::sheet;
    presentation.isPresented = std::move(isPresented);
    presentation.content = std::move(content);
    // Presentations are appended, so one view can carry several sheets and alerts; unlike overlay,
    // this adds no node around the view.
    mutableDescription().presentations.push_back(std::move(presentation));
    return std::move(*this);
}

AnyView AnyView::alert(std::string title, Binding<bool> isPresented, std::vector<AnyView> actions,
                       std::optional<std::string> message) && {
    detail::PresentationDescription presentation;
    presentation.kind = detail::PresentationDescription::Kind::alert;
    presentation.isPresented = std::move(isPresented);
    presentation.title = std::move(title);
    // An empty list is stored as it is, and an absent message stays distinct from an empty one.
    presentation.actions = std::move(actions);
    presentation.message = std::move(message);
    mutableDescription().presentations.push_back(std::move(presentation));
    return std::move(*this);
}

} // namespace SwiftUI
