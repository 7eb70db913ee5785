#pragma once

#include <AppKit/AttributeRuns.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>
#include <Foundation/NSRange.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class NSTextContainer;
class NSTextStorage;

// Lays a text storage out in its text container: one glyph per character (grapheme
// cluster), each as wide as its font's advance, in line fragments as high as the font's
// line height, wrapped at the line breaks that ICU allows (at characters when a word is
// wider than the line). Paragraphs end at every kind of line end; an edit lays out again
// only the paragraphs it touched. After a final line end (and in an empty text) comes
// the extra line fragment, where the next line would start. Temporary attributes colour
// the drawing without being part of the text. Main thread only.
class NSLayoutManager : public NSObject, public std::enable_shared_from_this<NSLayoutManager> {
public:
    NSLayoutManager() = default;

    std::shared_ptr<NSTextStorage> textStorage() const { return _textStorage.lock(); }
    const std::vector<std::shared_ptr<NSTextContainer>>& textContainers() const { return _textContainers; }
    void addTextContainer(const std::shared_ptr<NSTextContainer>& container);

    // Glyphs and characters.
    std::size_t numberOfGlyphs() const;
    std::size_t characterIndexForGlyph(std::size_t glyphIndex) const;
    // The glyph of the character that holds the index (the glyph count past the end).
    std::size_t glyphIndexForCharacter(std::size_t characterIndex) const;
    NSRange glyphRangeForCharacterRange(NSRange characterRange,
                                        NSRange* actualCharacterRange = nullptr) const;
    NSRange characterRangeForGlyphRange(NSRange glyphRange, NSRange* actualGlyphRange = nullptr) const;

    // Geometry, in the container's coordinates (flipped: y grows downwards).
    // The glyphs of the line fragments that meet the rectangle.
    NSRange glyphRangeForBoundingRect(NSRect rect, const NSTextContainer& container) const;
    // The line fragment that holds the glyph, and the glyphs it holds. Layout is always
    // complete, so asking without additional layout gives the same.
    NSRect lineFragmentRectForGlyphAtIndex(std::size_t glyphIndex, NSRange* effectiveGlyphRange,
                                           bool withoutAdditionalLayout = false) const;
    // The part of that fragment that its glyphs cover.
    NSRect lineFragmentUsedRectForGlyphAtIndex(std::size_t glyphIndex, NSRange* effectiveGlyphRange) const;
    // The empty line after a final line end or of an empty text; zero without one.
    NSRect extraLineFragmentRect() const;
    std::shared_ptr<NSTextContainer> extraLineFragmentTextContainer() const;
    NSRect usedRectForTextContainer(const NSTextContainer& container) const;
    void ensureLayoutForTextContainer(const NSTextContainer&) const {}

    // Temporary attributes: drawn over the text's own, kept apart from it.
    void addTemporaryAttributes(const NSStringAttributes& attributes, NSRange characterRange);
    void setTemporaryAttributes(const NSStringAttributes& attributes, NSRange characterRange);
    void removeTemporaryAttribute(NSAttributedStringKey key, NSRange characterRange);
    // What the index carries, and over which range; nothing in a range without any.
    const NSStringAttributes* temporaryAttributesAtCharacterIndex(std::size_t characterIndex,
                                                                  NSRange* effectiveRange) const;
    const platform::AttributeRuns& temporaryAttributeRuns() const { return _temporary; }

    // Records the glyphs, line by line in the colours they show in (temporary colours
    // first), with the container's origin at `origin` of the current context.
    void drawGlyphsForGlyphRange(NSRange glyphRange, NSPoint origin) const;

    // The text storage's report of an edit: `range` of its new text changed, which grew by
    // `changeInLength`; attributes alone when `charactersChanged` is false.
    void processEditing(const NSTextStorage& storage, NSRange range, std::ptrdiff_t changeInLength,
                        bool charactersChanged);
    // The container's width or padding changed: every line is wrapped anew.
    void textContainerChangedGeometry(const NSTextContainer& container);

    // How many paragraphs were laid out since the layout manager was made: what an edit
    // costs in layout.
    std::size_t laidOutParagraphCount() const { return _laidOutParagraphs; }

private:
    friend class NSTextStorage;
    void setTextStorage(std::weak_ptr<NSTextStorage> storage);

    struct Paragraph {
        std::uint32_t length = 0; // UTF-16 units, its line end included
        std::uint32_t glyphs = 0;
        // Where each character starts, when not every unit is one (a final CR LF aside).
        std::vector<std::uint32_t> characterStarts;
        bool endsWithCRLF = false;
        bool endsWithLineEnd = false;
        // The first glyph of each line fragment after the first.
        std::vector<std::uint32_t> fragmentStarts;
        double lineHeight = 0;
        double advance = 0;

        std::size_t fragments() const { return fragmentStarts.size() + 1; }
        std::size_t unitOfGlyph(std::size_t glyph) const;
        std::size_t glyphOfUnit(std::size_t unit) const;
        std::size_t fragmentOfGlyph(std::size_t glyph) const;
        std::size_t fragmentStart(std::size_t fragment) const {
            return fragment == 0 ? 0 : fragmentStarts[fragment - 1];
        }
        std::size_t fragmentEnd(std::size_t fragment) const {
            return fragment < fragmentStarts.size() ? fragmentStarts[fragment] : glyphs;
        }
    };

    const NSTextContainer* container() const;
    // The width that a line's glyphs may take; none when the container has no width yet.
    CGFloat lineWidth() const;
    NSFont fontAt(const NSTextStorage& storage, std::size_t index) const;
    NSFont extraLineFont() const;
    Paragraph layParagraph(std::u16string_view text, const NSFont& font) const;
    void wrap(Paragraph& paragraph, std::u16string_view text) const;
    void layAll();
    void relay(NSRange oldRange, std::ptrdiff_t changeInLength);
    void recount(std::size_t from);
    // The paragraph that holds the character or glyph index (the count when past the end).
    std::size_t paragraphOfCharacter(std::size_t index) const;
    std::size_t paragraphOfGlyph(std::size_t index) const;
    NSRect fragmentRect(std::size_t paragraph, std::size_t fragment) const;
    // The part of the range that lies in the text.
    NSRange clampedToText(NSRange characterRange) const;

    std::weak_ptr<NSTextStorage> _textStorage;
    std::vector<std::shared_ptr<NSTextContainer>> _textContainers;
    std::vector<Paragraph> _paragraphs;
    // Per paragraph, and one past the last: its first character, glyph and its top.
    std::vector<std::size_t> _characterStarts{0};
    std::vector<std::size_t> _glyphStarts{0};
    std::vector<double> _tops{0};
    platform::AttributeRuns _temporary;
    std::size_t _laidOutParagraphs = 0;
};
