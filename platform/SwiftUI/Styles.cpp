/*
 * Turns the values that views and modifiers take into the text that the recorded tree shows in its
 * attributes. The describe() overloads keep no state, so equal values give equal text. Frames,
 * fonts and springs send their numbers through describe(double), so a number reads the same in all
 * of them. An empty string can be a proper answer here: it is what the full set of edges and a
 * frame without limits give.
 */
#include <SwiftUI/Animation.h>
#include <SwiftUI/Styles.h>

#include <fmt/format.h>

#include <cmath>

namespace SwiftUI {

std::string describe(double number) {
    // fmt would write an infinity as "inf", so both signs are spelled out before it is asked;
    // Frame::infinity then reads "infinity".
    if (std::isinf(number))
        return number > 0 ? "infinity" : "-infinity";
    // The shortest text that reads back as the same double, so 0.5 gives "0.5" with no padding
    // zeros.
    return fmt::format("{}", number);
}

std::string describe(HorizontalAlignment alignment) {
    // Without a default case the compiler can warn when an enumerator is added but not named here.
    // The return after the switch is reached only by a value outside the enumeration.
    switch (alignment) {
    case HorizontalAlignment::leading:
        return "leading";
    case HorizontalAlignment::center:
        return "center";
    case HorizontalAlignment::trailing:
        return "trailing";
    }
    return {};
}

std::string describe(VerticalAlignment alignment) {
    switch (alignment) {
    case VerticalAlignment::top:
        return "top";
    case VerticalAlignment::center:
        return "center";
    case VerticalAlignment::bottom:
        return "bottom";
    case VerticalAlignment::firstTextBaseline:
        return "firstTextBaseline";
    }
    return {};
}

std::string describe(Alignment alignment) {
    switch (alignment) {
    case Alignment::center:
        return "center";
    case Alignment::leading:
        return "leading";
    case Alignment::trailing:
        return "trailing";
    case Alignment::top:
        return "top";
    case Alignment::bottom:
        return "bottom";
    case Alignment::topLeading:
        return "topLeading";
    case Alignment::topTrailing:
        return "topTrailing";
    case Alignment::bottomLeading:
        return "bottomLeading";
    case Alignment::bottomTrailing:
        return "bottomTrailing";
    }
    return {};
}

std::string describe(Edge::Set edges) {
    switch (edges) {
    // The full set adds no words, so padding on all edges with length 8 reads just "8".
    case Edge::all:
        return "";
    case Edge::horizontal:
        return "horizontal";
    case Edge::vertical:
        return "vertical";
    default:
        break;
    }
    std::string names;
    // Other mixes are spelled bit by bit in this fixed order, however the caller combined them:
    // trailing | top is 8 + 1 = 9, matches no case above and gives "top trailing".
    for (auto [edge, name] : {std::pair{Edge::top, "top"}, std::pair{Edge::leading, "leading"},
                              std::pair{Edge::bottom, "bottom"}, std::pair{Edge::trailing, "trailing"}})
        if (edges & edge)
            names += (names.empty() ? "" : " ") + std::string(name);
    return names;
}

std::string describe(ButtonRole role) {
    // Relies on there being two roles: whatever is not cancel reads "destructive", so a third role
    // would need a branch of its own.
    return role == ButtonRole::cancel ? "cancel" : "destructive";
}

std::string describe(ButtonStyle style) {
    switch (style) {
    case ButtonStyle::automatic:
        return "automatic";
    case ButtonStyle::borderless:
        return "borderless";
    case ButtonStyle::bordered:
        return "bordered";
    case ButtonStyle::borderedProminent:
        return "borderedProminent";
    case ButtonStyle::plain:
        return "plain";
    case ButtonStyle::link:
        return "link";
    }
    return {};
}

std::string describe(ControlSize size) {
    switch (size) {
    case ControlSize::mini:
        return "mini";
    case ControlSize::small:
        return "small";
    case ControlSize::regular:
        return "regular";
    case ControlSize::large:
        return "large";
    case ControlSize::extraLarge:
        return "extraLarge";
    }
    return {};
}

std::string describe(Material material) {
    // The thicknesses carry the suffix "Material" in their text, while bar stays bare.
    switch (material) {
    case Material::ultraThin:
        return "ultraThinMaterial";
    case Material::thin:
        return "thinMaterial";
    case Material::regular:
        return "regularMaterial";
    case Material::thick:
        return "thickMaterial";
    case Material::ultraThick:
        return "ultraThickMaterial";
    case Material::bar:
        return "bar";
    }
    return {};
}

Font Font::system(double size) {
    // The size becomes part of the name, so system(12) is the font named "system 12".
    return {"system " + describe(size)};
}

std::string describe(const ListStyle& style) {
    return style.alternatesRowBackgrounds ? style.name + " alternatesRowBackgrounds" : style.name;
}

std::string describe(ToolbarItemPlacement placement) {
    switch (placement) {
    case ToolbarItemPlacement::automatic:
        return "automatic";
    case ToolbarItemPlacement::confirmationAction:
        return "confirmationAction";
    case ToolbarItemPlacement::cancellationAction:
        return "cancellationAction";
    case ToolbarItemPlacement::primaryAction:
        return "primaryAction";
    case ToolbarItemPlacement::principal:
        return "principal";
    }
    return {};
}

std::string describe(WindowResizeBehavior behavior) {
    switch (behavior) {
    case WindowResizeBehavior::automatic:
        return "automatic";
    case WindowResizeBehavior::enabled:
        return "enabled";
    case WindowResizeBehavior::disabled:
        return "disabled";
    }
    return {};
}

std::string describe(const Frame& frame) {
    std::string text;
    // Adds "name number" for a limit that is present, with a comma before all but the first.
    // Presence is what counts, so a limit of 0 is still written.
    auto add = [&](const char* name, const std::optional<double>& value) {
        if (value)
            text += (text.empty() ? "" : ", ") + std::string(name) + " " + describe(*value);
    };
    // The order of these calls is the order in the text: width 100 with maxWidth infinity gives
    // "width 100, maxWidth infinity".
    add("width", frame.width);
    add("height", frame.height);
    add("minWidth", frame.minWidth);
    add("maxWidth", frame.maxWidth);
    add("minHeight", frame.minHeight);
    add("maxHeight", frame.maxHeight);
    return text;
}

Animation Animation::spring(double response, double dampingFraction, double blendDuration) {
    return {"spring(response: " + describe(response) + ", dampingFraction: " + describe(dampingFraction) +
            ", blendDuration: " + describe(blendDuration) + ")"};
}

} // namespace SwiftUI
