#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

// The values that views and modifiers take. Nothing is drawn: each only has to say what
// it is, for the attributes of the recorded tree.
namespace SwiftUI {

enum class HorizontalAlignment { leading, center, trailing };
enum class VerticalAlignment { top, center, bottom, firstTextBaseline };
enum class Alignment {
    center,
    leading,
    trailing,
    top,
    bottom,
    topLeading,
    topTrailing,
    bottomLeading,
    bottomTrailing
};

std::string describe(HorizontalAlignment alignment);
std::string describe(VerticalAlignment alignment);
std::string describe(Alignment alignment);

// A set of edges, as for padding.
struct Edge {
    enum Set : unsigned {
        top = 1,
        leading = 2,
        bottom = 4,
        trailing = 8,
        horizontal = leading | trailing,
        vertical = top | bottom,
        all = horizontal | vertical,
    };
};
std::string describe(Edge::Set edges);

enum class ButtonRole : std::uint8_t { cancel, destructive };
std::string describe(ButtonRole role);

enum class ButtonStyle { automatic, borderless, bordered, borderedProminent, plain, link };
std::string describe(ButtonStyle style);

enum class ControlSize { mini, small, regular, large, extraLarge };
std::string describe(ControlSize size);

enum class Material { ultraThin, thin, regular, thick, ultraThick, bar };
std::string describe(Material material);

struct Font {
    std::string name;

    static Font largeTitle() { return {"largeTitle"}; }
    static Font title() { return {"title"}; }
    static Font headline() { return {"headline"}; }
    static Font subheadline() { return {"subheadline"}; }
    static Font body() { return {"body"}; }
    static Font callout() { return {"callout"}; }
    static Font footnote() { return {"footnote"}; }
    static Font caption() { return {"caption"}; }
    static Font system(double size);
};

struct ListStyle {
    std::string name;
    bool alternatesRowBackgrounds = false;

    static ListStyle sidebar(bool alternatesRowBackgrounds = false) {
        return {"sidebar", alternatesRowBackgrounds};
    }
    static ListStyle plain(bool alternatesRowBackgrounds = false) {
        return {"plain", alternatesRowBackgrounds};
    }
};
std::string describe(const ListStyle& style);

// The frame of .frame(...): fixed sizes and bounds, each optional.
struct Frame {
    static constexpr double infinity = std::numeric_limits<double>::infinity();

    std::optional<double> width = std::nullopt;
    std::optional<double> height = std::nullopt;
    std::optional<double> minWidth = std::nullopt;
    std::optional<double> maxWidth = std::nullopt;
    std::optional<double> minHeight = std::nullopt;
    std::optional<double> maxHeight = std::nullopt;

    friend bool operator==(const Frame&, const Frame&) = default;
};
std::string describe(const Frame& frame);

// Where a toolbar item stands: confirmation and cancellation actions are a sheet's
// buttons.
enum class ToolbarItemPlacement {
    automatic,
    confirmationAction,
    cancellationAction,
    primaryAction,
    principal
};
std::string describe(ToolbarItemPlacement placement);

// Whether the window that presents a view may be resized by the person.
enum class WindowResizeBehavior { automatic, enabled, disabled };
std::string describe(WindowResizeBehavior behavior);

// A number as the tree shows it: 8, 0.5, infinity.
std::string describe(double number);

} // namespace SwiftUI
