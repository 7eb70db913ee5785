/*
 * Measures, truncates and draws text by counting grapheme clusters, with the same advance for
 * every cluster of a font. ICU finds the cluster boundaries as byte offsets into the UTF-8 text;
 * counting, measuring and truncation all build on that list. Drawing records a command in the
 * current graphics context.
 */
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSStringDrawing.h>

#include <unicode/ubrk.h>
#include <unicode/utext.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

const std::string ellipsis = "\u2026";

struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// One character break iterator per thread: opening one loads rules, setting text is cheap.
UBreakIterator* characterBreaks() {
    // Stays null if ICU could not open it, so callers must check. All calls on a thread share it,
    // and each must set its own text before iterating.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(
            ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status));
    }();
    return iterator.get();
}

// The pieces are views into the text, which must outlive them. There is one more line than there
// are newlines: "a\n" gives "a" and an empty line, and empty text gives one empty line.
std::vector<std::string_view> lines(std::string_view text) {
    std::vector<std::string_view> result;
    std::size_t start = 0;
    for (;;) {
        auto end = text.find('\n', start);
        result.push_back(
            text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos)
            return result;
        start = end + 1;
    }
}

} // namespace

// The list starts at 0, ascends and ends at the text's size, so n clusters give n + 1 offsets. For
// "a" followed by a two-byte letter it is 0, 1, 3; for empty text it is just 0.
std::vector<std::size_t> NSGraphemeClusterBoundaries(std::string_view text) {
    std::vector<std::size_t> boundaries{0};
    if (text.empty())
        return boundaries;
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status);
    UBreakIterator* iterator = characterBreaks();
    if (U_SUCCESS(status) && iterator)
        ubrk_setUText(iterator, utext, &status);
    if (U_SUCCESS(status) && iterator) {
        for (int32_t next = ubrk_next(iterator); next != UBRK_DONE; next = ubrk_next(iterator))
            boundaries.push_back(static_cast<std::size_t>(next));
    }
    utext_close(utext);
    // Without ICU's answer every byte counts as a cluster; the end always closes the list.
    if (boundaries.size() == 1)
        for (std::size_t i = 1; i < text.size(); ++i)
            boundaries.push_back(i);
    if (boundaries.back() != text.size())
        boundaries.push_back(text.size());
    return boundaries;
}

std::size_t NSGraphemeClusterCount(std::string_view text) {
    return NSGraphemeClusterBoundaries(text).size() - 1;
}

// The widest line sets the width and the number of lines the height: "ab\nabcd" is four advances
// wide and two lines high. Empty text has no width but is one line high.
NSSize NSStringSize(std::string_view text, const NSStringAttributes& attributes) {
    NSFont font = attributes.font.value_or(NSFont::defaultFont());
    CGFloat width = 0;
    auto all = lines(text);
    for (auto line : all)
        width = std::max(width, static_cast<CGFloat>(NSGraphemeClusterCount(line)) * font.clusterAdvance());
    return {width, static_cast<CGFloat>(all.size()) * font.defaultLineHeight()};
}

std::string NSTruncatedString(std::string_view text, CGFloat width, const NSFont& font,
                              NSLineBreakMode mode) {
    if (mode != NSLineBreakMode::byTruncatingHead && mode != NSLineBreakMode::byTruncatingTail &&
        mode != NSLineBreakMode::byTruncatingMiddle)
        return std::string(text);
    auto boundaries = NSGraphemeClusterBoundaries(text);
    std::size_t clusters = boundaries.size() - 1;
    CGFloat advance = font.clusterAdvance();
    if (static_cast<CGFloat>(clusters) * advance <= width)
        return std::string(text);
    // The clusters that fit beside the ellipsis, itself one cluster.
    auto kept = static_cast<std::size_t>(std::max(0.0, std::floor((width - advance) / advance)));
    auto head = [&](std::size_t n) { return std::string(text.substr(0, boundaries[n])); };
    auto tail = [&](std::size_t n) { return std::string(text.substr(boundaries[clusters - n])); };
    switch (mode) {
    case NSLineBreakMode::byTruncatingHead:
        return ellipsis + tail(kept);
    case NSLineBreakMode::byTruncatingMiddle:
        // The head gets the odd cluster: of 3 kept, 2 come from the start and 1 from the end.
        return head(kept - kept / 2) + ellipsis + tail(kept / 2);
    default:
        return head(kept) + ellipsis;
    }
}

void NSStringDrawInRect(const std::string& text, NSRect rect, const NSStringAttributes& attributes) {
    // Without a current context nothing is drawn. A missing colour becomes black here, while the
    // font is passed on even when unset.
    if (auto context = NSGraphicsContext::current())
        context->record(
            NSDrawingCommand::drawnText(text, rect, attributes.foregroundColor.value_or(NSColor::black()),
                                        attributes.font, NSDrawingCommand::TextAlignment::natural));
}

void NSStringDrawAtPoint(const std::string& text, NSPoint point, const NSStringAttributes& attributes) {
    // The point becomes the rectangle's origin, and the measured size keeps the rectangle as large
    // as the text.
    NSStringDrawInRect(text, NSRect{point, NSStringSize(text, attributes)}, attributes);
}
