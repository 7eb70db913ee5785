#pragma once

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGeometry.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class NSTextAttachment;

enum class NSTextAlignment : int { left = 0, right = 1, center = 2, justified = 3, natural = 4 };

// How text longer than its line is cut: at word or character ends onto more lines, at
// the edge, or with an ellipsis replacing its head, its tail or its middle.
enum class NSLineBreakMode : int {
    byWordWrapping = 0,
    byCharWrapping = 1,
    byClipping = 2,
    byTruncatingHead = 3,
    byTruncatingTail = 4,
    byTruncatingMiddle = 5,
};

// The attributes text is drawn with.
struct NSStringAttributes {
    NSStringAttributes(std::optional<NSFont> font = std::nullopt,
                       std::optional<NSColor> foregroundColor = std::nullopt,
                       std::shared_ptr<NSTextAttachment> attachment = nullptr)
        : font(std::move(font)), foregroundColor(std::move(foregroundColor)),
          attachment(std::move(attachment)) {}

    std::optional<NSFont> font;
    std::optional<NSColor> foregroundColor;
    // An attributed string's attachment character carries its attachment.
    std::shared_ptr<NSTextAttachment> attachment;

    friend bool operator==(const NSStringAttributes&, const NSStringAttributes&) = default;
};

// The byte offsets in UTF-8 text at which grapheme clusters (what a reader takes for one
// character: a letter with its combining marks, an emoji sequence) begin, and the text's
// length last; {0} for empty text.
std::vector<std::size_t> NSGraphemeClusterBoundaries(std::string_view text);
std::size_t NSGraphemeClusterCount(std::string_view text);

// The size the text takes on one line per line of text: the width of its longest line,
// the height of its lines together.
NSSize NSStringSize(std::string_view text, const NSStringAttributes& attributes);

// The text as it fits on one line `width` points wide: unchanged when it fits, else cut on
// cluster boundaries with "…" where the mode puts it. Wrapping and clipping modes leave it
// unchanged.
std::string NSTruncatedString(std::string_view text, CGFloat width, const NSFont& font, NSLineBreakMode mode);

// Records the text, laid out in `rect`, in the current context.
void NSStringDrawInRect(const std::string& text, NSRect rect, const NSStringAttributes& attributes);
// Records the text on one line starting at `point`, as large as it measures.
void NSStringDrawAtPoint(const std::string& text, NSPoint point, const NSStringAttributes& attributes);
