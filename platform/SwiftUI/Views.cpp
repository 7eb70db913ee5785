/*
 * Turns the arguments of each view's constructor into a fresh ViewDescription held by the AnyView
 * base. Helpers start it with a kind, a title or a stack's attributes, and the constructor adds
 * controls, role and children through mutableDescription(). Actions and bindings are only stored
 * here, not run. ForEach differs: it hands over its elements instead of finished child views.
 */
#include <SwiftUI/Views.h>

#include <SwiftUI/ViewDescription.h>

namespace SwiftUI {

namespace {

// Each call makes a new description, so a constructor can go on filling it without touching
// another view's.
std::shared_ptr<detail::ViewDescription> primitive(std::string_view kind) {
    auto description = std::make_shared<detail::ViewDescription>();
    description->form = detail::ViewDescription::Form::primitive;
    description->kind = kind;
    return description;
}

// A stack's alignment is shown when it is not the centre, its spacing when it is given.
std::shared_ptr<detail::ViewDescription> stack(std::string_view kind, std::optional<std::string> alignment,
                                               std::optional<double> spacing, std::vector<AnyView> content) {
    // Attributes keep the order in which they are pushed, so a node's line shows the alignment
    // before the spacing.
    auto description = primitive(kind);
    if (alignment)
        description->attributes.push_back({"alignment", std::move(*alignment)});
    if (spacing)
        description->attributes.push_back({"spacing", describe(*spacing)});
    description->children = std::move(content);
    return description;
}

// Works for each of the three alignment types, as all have a center. Centre gives nullopt, so a
// stack made with the default alignment and one given centre outright record the same attributes.
template <class A> std::optional<std::string> unlessCentred(A alignment) {
    return alignment == A::center ? std::nullopt : std::optional<std::string>(describe(alignment));
}

// The title goes into the description's text, not into a child view.
std::shared_ptr<detail::ViewDescription> titled(std::string_view kind, std::string title) {
    auto description = primitive(kind);
    description->text = std::move(title);
    return description;
}

} // namespace

Text::Text(std::string text) : AnyView(titled("Text", std::move(text))) {}

// Only the symbol is set and the text stays empty, whereas a Label carries both in one
// description.
Image Image::systemName(std::string name) {
    auto description = primitive("Image");
    description->systemImage = std::move(name);
    return Image(std::move(description));
}

Label::Label(std::string title, std::string systemImage) : AnyView(titled("Label", std::move(title))) {
    mutableDescription().systemImage = std::move(systemImage);
}

Spacer::Spacer() : AnyView(primitive("Spacer")) {}

Divider::Divider() : AnyView(primitive("Divider")) {}

VStack::VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<AnyView> content)
    : AnyView(stack("VStack", unlessCentred(alignment), spacing, std::move(content))) {}

HStack::HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<AnyView> content)
    : AnyView(stack("HStack", unlessCentred(alignment), spacing, std::move(content))) {}

ZStack::ZStack(Alignment alignment, std::vector<AnyView> content)
    : AnyView(stack("ZStack", unlessCentred(alignment), std::nullopt, std::move(content))) {}

// The title is the button's own text and there are no children, unlike the form below that takes a
// label view.
Button::Button(std::string title, std::shared_ptr<const ViewControls> controls,
               std::optional<ButtonRole> role)
    : AnyView(titled("Button", std::move(title))) {
    auto& description = mutableDescription();
    description.controls = std::move(controls);
    description.role = role;
}

// The label becomes the only child and the button's own text stays empty. Buttons given a title
// and a symbol come here too, with a Label as that child, so code looking for their title must
// look inside.
Button::Button(std::shared_ptr<const ViewControls> controls, AnyView label, std::optional<ButtonRole> role)
    : AnyView(primitive("Button")) {
    auto& description = mutableDescription();
    description.controls = std::move(controls);
    description.role = role;
    description.children.push_back(std::move(label));
}

// The binding is kept rather than its present value, so a later read through the controls sees the
// current state.
Toggle::Toggle(std::string title, Binding<bool> isOn) : AnyView(titled("Toggle", std::move(title))) {
    mutableDescription().controls = ViewControls::bound(std::move(isOn));
}

// The text of the description is the field's title; what the user types is reached through the
// binding only.
TextField::TextField(std::string title, Binding<std::string> text)
    : AnyView(titled("TextField", std::move(title))) {
    mutableDescription().controls = ViewControls::bound(std::move(text));
}

// Options are plain children, matched to the selection by their tags. The typed constructor wraps
// its binding in one of AnyHashable and ignores a tag that does not convert to the selection's
// type.
Picker::Picker(std::string title, Binding<AnyHashable> selection, std::vector<AnyView> options)
    : AnyView(titled("Picker", std::move(title))) {
    auto& description = mutableDescription();
    description.controls = ViewControls::bound(std::move(selection));
    description.children = std::move(options);
}

// The placement is recorded as an attribute, so it shows up in the node's line, and the content is
// the single child.
ToolbarItem::ToolbarItem(ToolbarItemPlacement placement, AnyView content)
    : AnyView(primitive("ToolbarItem")) {
    auto& description = mutableDescription();
    description.attributes.push_back({"placement", describe(placement)});
    description.children.push_back(std::move(content));
}

// Shares the stack helper but passes neither alignment nor spacing, so a list starts without
// attributes.
List::List(std::vector<AnyView> content)
    : AnyView(stack("List", std::nullopt, std::nullopt, std::move(content))) {}

// Starts from an empty description instead of primitive(), since it has no kind of its own. The
// form tells the builder to take the views from the elements, which are shared and const.
ForEach::ForEach(std::shared_ptr<const detail::ForEachElements> elements)
    : AnyView(std::make_shared<detail::ViewDescription>()) {
    auto& description = mutableDescription();
    description.form = detail::ViewDescription::Form::forEach;
    description.elements = std::move(elements);
}

} // namespace SwiftUI
