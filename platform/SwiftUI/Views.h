#pragma once

#include <SwiftUI/View.h>
#include <SwiftUI/ViewDescription.h>

#include <concepts>
#include <functional>
#include <initializer_list>
#include <optional>
#include <ranges>
#include <string>
#include <utility>
#include <vector>

// The framework's own views. Each is an AnyView made by its constructor, so modifiers
// chain on it like on any other view.
namespace SwiftUI {

class EmptyView : public AnyView {
public:
    EmptyView() = default;
};

// Text shown as given (localise it before).
class Text : public AnyView {
public:
    explicit Text(std::string text);
};

// A symbol image of the system.
class Image : public AnyView {
public:
    static Image systemName(std::string name);

private:
    explicit Image(std::shared_ptr<detail::ViewDescription> description) : AnyView(std::move(description)) {}
};

class Label : public AnyView {
public:
    Label(std::string title, std::string systemImage);
};

class Spacer : public AnyView {
public:
    Spacer();
};

class Divider : public AnyView {
public:
    Divider();
};

class VStack : public AnyView {
public:
    VStack(std::vector<AnyView> content)
        : VStack(HorizontalAlignment::center, std::nullopt, std::move(content)) {}
    VStack(HorizontalAlignment alignment, std::vector<AnyView> content)
        : VStack(alignment, std::nullopt, std::move(content)) {}
    VStack(HorizontalAlignment alignment, std::optional<double> spacing, std::vector<AnyView> content);
};

class HStack : public AnyView {
public:
    HStack(std::vector<AnyView> content)
        : HStack(VerticalAlignment::center, std::nullopt, std::move(content)) {}
    HStack(VerticalAlignment alignment, std::vector<AnyView> content)
        : HStack(alignment, std::nullopt, std::move(content)) {}
    HStack(VerticalAlignment alignment, std::optional<double> spacing, std::vector<AnyView> content);
};

class ZStack : public AnyView {
public:
    ZStack(std::vector<AnyView> content) : ZStack(Alignment::center, std::move(content)) {}
    ZStack(Alignment alignment, std::vector<AnyView> content);
};

// The action is any callable; the button keeps it by value.
class Button : public AnyView {
public:
    template <std::invocable F>
    Button(std::string title, F action, std::optional<ButtonRole> role = std::nullopt)
        : Button(std::move(title), ViewControls::button(std::move(action)), role) {}
    template <std::invocable F>
    Button(std::string title, std::string systemImage, F action,
           std::optional<ButtonRole> role = std::nullopt)
        : Button(ViewControls::button(std::move(action)), Label(std::move(title), std::move(systemImage)),
                 role) {}
    // A button whose label is any view.
    template <std::invocable F>
    Button(F action, AnyView label, std::optional<ButtonRole> role = std::nullopt)
        : Button(ViewControls::button(std::move(action)), std::move(label), role) {}

private:
    Button(std::string title, std::shared_ptr<const ViewControls> controls, std::optional<ButtonRole> role);
    Button(std::shared_ptr<const ViewControls> controls, AnyView label, std::optional<ButtonRole> role);
};

class Toggle : public AnyView {
public:
    Toggle(std::string title, Binding<bool> isOn);
};

class TextField : public AnyView {
public:
    TextField(std::string title, Binding<std::string> text);
};

// A choice among options: each option is a view with a tag of the selection's type.
class Picker : public AnyView {
public:
    template <class T>
    Picker(std::string title, Binding<T> selection, std::vector<AnyView> options)
        : Picker(std::move(title),
                 Binding<AnyHashable>([selection] { return AnyHashable(selection.get()); },
                                      [selection](AnyHashable tag) {
                                          if (auto value = tag.as<T>())
                                              selection.set(*value);
                                      }),
                 std::move(options)) {}
    Picker(std::string title, Binding<AnyHashable> selection, std::vector<AnyView> options);
};

// An item of a toolbar (see .toolbar()): its content at its placement.
class ToolbarItem : public AnyView {
public:
    ToolbarItem(ToolbarItemPlacement placement, AnyView content);
};

// Rows, one per element of the content (a ForEach's elements each make a row).
class List : public AnyView {
public:
    List(std::vector<AnyView> content);
};

// One view per element of a collection, each with its own identity: the state of an
// element's views follows the element when the collection changes order. The elements are
// copied; their views are made while the graph builds them, one at a time, after the body
// has returned, so `content` may use the view's own members but not the body's locals.
class ForEach : public AnyView {
public:
    // Identifies each element by the value itself.
    template <std::ranges::input_range Data, class Content>
    requires std::invocable < Content&, const std::ranges::range_value_t<Data>
    & > ForEach(const Data& data, Content content)
        : ForEach(std::make_shared<const detail::ForEachOf<std::ranges::range_value_t<Data>, Content>>(
              copy(data), std::move(content))) {}
    // Identifies each element by id(element).
    template <std::ranges::input_range Data, class Id, class Content>
    requires std::invocable < Id&, const std::ranges::range_value_t<Data>
    & > &&std::invocable<Content&, const std::ranges::range_value_t<Data>&> ForEach(const Data& data, Id id,
                                                                                    Content content)
        : ForEach(std::make_shared<const detail::ForEachOf<std::ranges::range_value_t<Data>, Content, Id>>(
              copy(data), std::move(content), std::move(id))) {}

private:
    template <class Data> static std::vector<std::ranges::range_value_t<Data>> copy(const Data& data) {
        std::vector<std::ranges::range_value_t<Data>> elements;
        if constexpr (std::ranges::sized_range<Data>)
            elements.reserve(std::ranges::size(data));
        for (const auto& element : data)
            elements.push_back(element);
        return elements;
    }
    explicit ForEach(std::shared_ptr<const detail::ForEachElements> elements);
};

} // namespace SwiftUI
