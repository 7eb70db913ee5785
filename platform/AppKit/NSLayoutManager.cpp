/*
 * Turns stored text into wrapped lines of glyphs, answers questions about indices and rectangles,
 * and draws the result. layParagraph measures one paragraph and wrap cuts it into line fragments;
 * layAll does this for the whole text, relay for the stretch around an edit. Paragraph records
 * count from their own start, so recount has to follow a change to them and rebuild the running
 * sums in _characterStarts, _glyphStarts and _tops. Lookups bisect those sums to find a paragraph,
 * then ask it for the rest. Nothing is laid out until both a storage and a container are set.
 */
#include <AppKit/NSLayoutManager.h>

#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSTextContainer.h>
#include <AppKit/NSTextStorage.h>
#include <AppKit/NSTextView.h>
#include <AppKit/TextCharacters.h>
#include <Foundation/MainThread.h>

#include <unicode/ubrk.h>

#include <algorithm>
#include <cmath>

namespace {

// unique_ptr does not call its deleter for a null pointer, so an iterator that failed to open
// needs no special case here.
struct BreakIteratorCloser {
    void operator()(UBreakIterator* iterator) const { ubrk_close(iterator); }
};

// One line break iterator per thread: opening one loads rules, setting text is cheap.
UBreakIterator* lineBreaks() {
    // The iterator keeps the text it was last given, so a caller must set its own text before
    // stepping through breaks. When ubrk_open fails the pointer stays null, and wrap then cuts
    // lines by glyph count alone.
    thread_local std::unique_ptr<UBreakIterator, BreakIteratorCloser> iterator = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UBreakIterator, BreakIteratorCloser>(
            ubrk_open(UBRK_LINE, "", nullptr, 0, &status));
    }();
    return iterator.get();
}

// Picks the cheap case in layParagraph: below 0x80 a unit is a character by itself, apart from a
// CR LF pair, so no table of character starts is needed.
bool isASCII(std::u16string_view text) {
    return std::all_of(text.begin(), text.end(), [](char16_t unit) { return unit < 0x80; });
}

} // namespace

// An empty table means that glyph and unit numbers agree, so the index passes through. With a
// table, a glyph past its end gives the paragraph's length.
std::size_t NSLayoutManager::Paragraph::unitOfGlyph(std::size_t glyph) const {
    if (characterStarts.empty())
        return std::min<std::size_t>(glyph, length);
    return glyph < characterStarts.size() ? characterStarts[glyph] : length;
}

// Finds the last character start at or before the unit, so a unit inside a character gives that
// character's glyph: with starts 0, 2, 3, unit 1 gives glyph 0. The first start is 0, which keeps
// the final subtraction from going below zero.
std::size_t NSLayoutManager::Paragraph::glyphOfUnit(std::size_t unit) const {
    // Only a final CR LF makes units outnumber glyphs here. "a\r\n" has 3 units and 2 glyphs, so
    // the cap turns unit 2 into glyph 1. The paragraph must hold at least one glyph.
    if (characterStarts.empty())
        return std::min<std::size_t>(unit, glyphs - 1);
    auto it =
        std::upper_bound(characterStarts.begin(), characterStarts.end(), static_cast<std::uint32_t>(unit));
    return static_cast<std::size_t>(it - characterStarts.begin()) - 1;
}

// fragmentStarts leaves out the first fragment, so the number of starts at or before the glyph is
// the fragment index itself: with a single start of 6, glyph 5 lies in fragment 0 and glyph 6 in
// fragment 1.
std::size_t NSLayoutManager::Paragraph::fragmentOfGlyph(std::size_t glyph) const {
    auto it =
        std::upper_bound(fragmentStarts.begin(), fragmentStarts.end(), static_cast<std::uint32_t>(glyph));
    return static_cast<std::size_t>(it - fragmentStarts.begin());
}

void NSLayoutManager::setTextStorage(std::weak_ptr<NSTextStorage> storage) {
    _textStorage = std::move(storage);
    // These ranges count units of the previous text and would colour unrelated characters in the
    // new one.
    _temporary.removeAll();
    layAll();
}

void NSLayoutManager::addTextContainer(const std::shared_ptr<NSTextContainer>& container) {
    if (!container)
        return;
    // weak_from_this is empty unless a shared_ptr already owns the layout manager, so it has to be
    // owned that way before a container is added.
    container->_layoutManager = weak_from_this();
    _textContainers.push_back(container);
    // Only the front container shapes the text, so adding a later one needs no layout.
    if (_textContainers.size() == 1)
        layAll();
}

const NSTextContainer* NSLayoutManager::container() const {
    return _textContainers.empty() ? nullptr : _textContainers.front().get();
}

// Zero means that lines are not wrapped. Padding comes off both sides, so a width of 100 with
// padding 5 leaves 90; a container narrower than its padding gives a negative result, which wrap
// treats like zero.
CGFloat NSLayoutManager::lineWidth() const {
    const auto* shape = container();
    if (!shape || shape->containerSize().width <= 0 ||
        shape->containerSize().width >= NSTextContainer::unbounded)
        return 0;
    return shape->containerSize().width - 2 * shape->lineFragmentPadding();
}

NSFont NSLayoutManager::fontAt(const NSTextStorage& storage, std::size_t index) const {
    if (auto font = storage.attributes(index).font)
        return *font;
    return extraLineFont();
}

// The extra line has no character to take a font from, so the text view's font decides its height.
// fontAt falls back to the same choice for text without a font.
NSFont NSLayoutManager::extraLineFont() const {
    if (const auto* shape = container())
        if (auto textView = shape->textView(); textView && textView->font())
            return *textView->font();
    return NSFont::defaultFont();
}

// Expects exactly one paragraph, its line end included. The one font passed in sets the height and
// advance of all its lines; callers pass the font at the paragraph's first character. wrap runs
// last because it reads the glyph count, the character starts and the advance.
NSLayoutManager::Paragraph NSLayoutManager::layParagraph(std::u16string_view text, const NSFont& font) const {
    Paragraph paragraph;
    auto n = text.size();
    paragraph.length = static_cast<std::uint32_t>(n);
    paragraph.endsWithLineEnd = n > 0 && platform::isLineTerminator(text[n - 1]);
    paragraph.endsWithCRLF = n >= 2 && text[n - 2] == u'\r' && text[n - 1] == u'\n';
    if (isASCII(text)) {
        // CR LF counts as one glyph: "ab\r\n" has 4 units and 3 glyphs.
        paragraph.glyphs = static_cast<std::uint32_t>(n - (paragraph.endsWithCRLF ? 1 : 0));
    } else {
        platform::TextCharacters characters(text);
        for (std::size_t i = 0; i < n; i = characters.next(i))
            paragraph.characterStarts.push_back(static_cast<std::uint32_t>(i));
        paragraph.glyphs = static_cast<std::uint32_t>(paragraph.characterStarts.size());
    }
    paragraph.lineHeight = font.defaultLineHeight();
    paragraph.advance = font.clusterAdvance();
    wrap(paragraph, text);
    return paragraph;
}

// Each line takes the farthest break whose glyphs, trailing spaces aside, still fit. With room for
// 5 glyphs, "aa bb cc" has breaks at 3, 6 and 8: the first line runs to 6, since it is 5 glyphs
// long without its last space, and "cc" makes the second, so fragmentStarts becomes {6}. Clearing
// the list first lets a paragraph be wrapped again.
void NSLayoutManager::wrap(Paragraph& paragraph, std::u16string_view text) const {
    paragraph.fragmentStarts.clear();
    CGFloat width = lineWidth();
    // The line end's glyph is left out, so text that exactly fills the width stays on one line.
    std::size_t visible = paragraph.glyphs - (paragraph.endsWithLineEnd ? 1 : 0);
    if (width <= 0 || static_cast<CGFloat>(visible) * paragraph.advance <= width)
        return;
    // The small addition keeps rounding from flooring a whole quotient one too low. A line takes
    // at least one glyph, so the loop below moves forward even in a very narrow container.
    auto fit = static_cast<std::size_t>(std::max(1.0, std::floor(width / paragraph.advance + 1e-9)));
    // Where ICU lets a line break, as glyph indices.
    std::vector<std::size_t> breaks;
    if (auto* iterator = lineBreaks()) {
        UErrorCode status = U_ZERO_ERROR;
        // ICU refers to this text without copying it, so the view must stay valid while the breaks
        // are read.
        ubrk_setText(iterator, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                     &status);
        // Breaks come as unit offsets, and each becomes the glyph holding the unit before it, plus
        // one: in "ab cd" offset 3 gives glyph 3. Stepping starts beyond offset 0, so the
        // subtraction cannot wrap round. On failure the list stays empty and lines are cut by
        // count.
        if (U_SUCCESS(status))
            for (int32_t at = ubrk_next(iterator); at != UBRK_DONE; at = ubrk_next(iterator))
                breaks.push_back(paragraph.glyphOfUnit(static_cast<std::size_t>(at) - 1) + 1);
    }
    auto isSpace = [&](std::size_t glyph) {
        auto unit = paragraph.unitOfGlyph(glyph);
        return unit < text.size() && (text[unit] == u' ' || text[unit] == u'\t');
    };
    std::size_t start = 0;
    std::size_t next = 0;
    while (visible - start > fit) {
        // start only grows, so breaks at or before it are dropped for good instead of being
        // scanned again for each line.
        while (next < breaks.size() && breaks[next] <= start)
            ++next;
        std::size_t best = 0;
        for (std::size_t j = next; j < breaks.size(); ++j) {
            // Spaces before a break hang past the line's end.
            std::size_t end = breaks[j];
            while (end > start && isSpace(end - 1))
                --end;
            if (end - start > fit)
                break;
            best = breaks[j];
        }
        // No break fits, so the word itself is cut: 12 letters with room for 5 get fragment starts
        // 5 and 10.
        if (best <= start)
            best = start + fit;
        // Only hanging spaces would be left for the next line, so none is started: "abc" and three
        // spaces at the end of the text, with room for 3 glyphs, stay on one line.
        if (best >= visible)
            break;
        paragraph.fragmentStarts.push_back(static_cast<std::uint32_t>(best));
        start = best;
    }
}

// Splits the text after each line end and lays out the pieces; a rest without a line end becomes
// the last paragraph, and empty text gives none. recount runs even without storage or container,
// so the sums keep their zero entry and back() stays valid.
void NSLayoutManager::layAll() {
    _paragraphs.clear();
    auto storage = textStorage();
    if (storage && container()) {
        const auto& text = storage->characters();
        std::size_t start = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (!platform::isLineTerminator(text[i]))
                continue;
            // Stepping over the line feed keeps the pair in one paragraph: "a\r\nb" gives "a\r\n"
            // and "b", with no empty line between them.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            _paragraphs.push_back(layParagraph(std::u16string_view(text).substr(start, i + 1 - start),
                                               fontAt(*storage, start)));
            start = i + 1;
        }
        if (start < text.size())
            _paragraphs.push_back(
                layParagraph(std::u16string_view(text).substr(start), fontAt(*storage, start)));
        _laidOutParagraphs += _paragraphs.size();
    }
    recount(0);
}

// Replaces the paragraphs from first up to, but not including, next with new ones for units
// spanStart to spanEnd; those behind keep their line breaks and only move. oldRange counts in the
// text before the edit. When unit 1 of "a\nb\nc" is deleted, paragraphs 0 and 1 give way to
// "ab\n", and "c" is kept.
void NSLayoutManager::relay(NSRange oldRange, std::ptrdiff_t changeInLength) {
    auto storage = textStorage();
    if (!storage || !container())
        return;
    if (_paragraphs.empty()) {
        layAll();
        return;
    }
    // The storage already holds the new text, while _paragraphs and the sums still describe the
    // old one. Indices before the edit mean the same in both; those behind it differ by
    // changeInLength.
    const auto& text = storage->characters();
    std::size_t count = _paragraphs.size();
    std::size_t oldTotal = _characterStarts.back();
    std::size_t first = paragraphOfCharacter(oldRange.location);
    // A line feed typed after a lone carriage return joins it into one line end.
    if (first > 0 && oldRange.location == _characterStarts[first]) {
        const auto& before = _paragraphs[first - 1];
        if (before.endsWithLineEnd && !before.endsWithCRLF && text[_characterStarts[first] - 1] == u'\r')
            --first;
    }
    std::size_t oldEnd = oldRange.location + oldRange.length;
    std::size_t last = oldEnd >= oldTotal ? count - 1 : paragraphOfCharacter(oldEnd);
    std::size_t spanStart = first < count ? _characterStarts[first] : oldTotal;
    std::size_t next = last >= first && first < count ? last + 1 : first;
    std::size_t oldSpanEnd = next > first ? _characterStarts[next] : spanStart;
    // The sum is signed because a deletion passes a negative change: an old end of 4 and a change
    // of -1 give 3.
    auto spanEnd = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(oldSpanEnd) + changeInLength);
    // The span grows until it ends at a line end, taking the unchanged lines it now runs into.
    while (spanEnd < text.size() && next < count) {
        if (spanEnd > spanStart) {
            char16_t end = text[spanEnd - 1];
            // A carriage return with a line feed right behind it is only half a line end, so the
            // span must go on. The loop condition keeps spanEnd below the text's size, so
            // text[spanEnd] can be read.
            if (platform::isLineTerminator(end) && !(end == u'\r' && text[spanEnd] == u'\n'))
                break;
        }
        spanEnd += _paragraphs[next].length;
        ++next;
    }
    spanEnd = std::min(spanEnd, text.size());

    std::vector<Paragraph> laid;
    std::u16string_view all(text);
    std::size_t start = spanStart;
    for (std::size_t i = spanStart; i < spanEnd; ++i) {
        if (!platform::isLineTerminator(text[i]))
            continue;
        if (text[i] == u'\r' && i + 1 < spanEnd && text[i + 1] == u'\n')
            ++i;
        laid.push_back(layParagraph(all.substr(start, i + 1 - start), fontAt(*storage, start)));
        start = i + 1;
    }
    if (start < spanEnd)
        laid.push_back(layParagraph(all.substr(start, spanEnd - start), fontAt(*storage, start)));
    _laidOutParagraphs += laid.size();
    auto at = _paragraphs.begin() + static_cast<std::ptrdiff_t>(first);
    at = _paragraphs.erase(at, _paragraphs.begin() + static_cast<std::ptrdiff_t>(next));
    _paragraphs.insert(at, std::make_move_iterator(laid.begin()), std::make_move_iterator(laid.end()));
    // The sums up to entry first depend only on paragraphs that were not replaced, so they still
    // hold.
    recount(first);
}

// Rebuilds the running sums from one paragraph on; the entry at that index must already be right,
// unless it is 0, which is set here. Lengths 3 and 2 give character starts 0, 3, 5, where the
// extra last entry is the total.
void NSLayoutManager::recount(std::size_t from) {
    std::size_t count = _paragraphs.size();
    _characterStarts.resize(count + 1);
    _glyphStarts.resize(count + 1);
    _tops.resize(count + 1);
    if (from == 0) {
        _characterStarts[0] = 0;
        _glyphStarts[0] = 0;
        _tops[0] = 0;
    }
    for (std::size_t i = from; i < count; ++i) {
        const auto& paragraph = _paragraphs[i];
        _characterStarts[i + 1] = _characterStarts[i] + paragraph.length;
        _glyphStarts[i + 1] = _glyphStarts[i] + paragraph.glyphs;
        _tops[i + 1] = _tops[i] + static_cast<double>(paragraph.fragments()) * paragraph.lineHeight;
    }
}

void NSLayoutManager::processEditing(const NSTextStorage&, NSRange range, std::ptrdiff_t changeInLength,
                                     bool charactersChanged) {
    platform::assertMainThread();
    // A new font can change line height and advance without changing a character, so the lines are
    // laid out again with a change of 0.
    if (!charactersChanged) {
        relay(range, 0);
        return;
    }
    // The range arrives in new indices, so its old length is worked out: 2 units replaced by 5
    // arrive as length 5 and change 3, which gives back 2.
    NSRange old{range.location,
                static_cast<std::size_t>(static_cast<std::ptrdiff_t>(range.length) - changeInLength)};
    _temporary.replace(old, range.length);
    relay(old, changeInLength);
}

// A new width moves line breaks but leaves glyph counts and font metrics alone, so paragraphs are
// wrapped again without being laid out or counted as such. The tops do need recount, since the
// number of lines may differ.
void NSLayoutManager::textContainerChangedGeometry(const NSTextContainer& changed) {
    if (container() != &changed)
        return;
    auto storage = textStorage();
    if (!storage)
        return;
    std::u16string_view text(storage->characters());
    for (std::size_t i = 0; i < _paragraphs.size(); ++i)
        wrap(_paragraphs[i], text.substr(_characterStarts[i], _paragraphs[i].length));
    recount(0);
}

// Starts 0, 3, 5 put index 3 in paragraph 1 and index 5 past the end. The paragraph count returned
// there is no valid index into _paragraphs, so callers test for it first.
std::size_t NSLayoutManager::paragraphOfCharacter(std::size_t index) const {
    if (index >= _characterStarts.back())
        return _paragraphs.size();
    auto it = std::upper_bound(_characterStarts.begin(), _characterStarts.end(), index);
    return static_cast<std::size_t>(it - _characterStarts.begin()) - 1;
}

std::size_t NSLayoutManager::paragraphOfGlyph(std::size_t index) const {
    if (index >= _glyphStarts.back())
        return _paragraphs.size();
    auto it = std::upper_bound(_glyphStarts.begin(), _glyphStarts.end(), index);
    return static_cast<std::size_t>(it - _glyphStarts.begin()) - 1;
}

std::size_t NSLayoutManager::numberOfGlyphs() const {
    return _glyphStarts.back();
}

std::size_t NSLayoutManager::characterIndexForGlyph(std::size_t glyphIndex) const {
    auto p = paragraphOfGlyph(glyphIndex);
    if (p == _paragraphs.size())
        return _characterStarts.back();
    return _characterStarts[p] + _paragraphs[p].unitOfGlyph(glyphIndex - _glyphStarts[p]);
}

// The units of one character share a glyph, so going to the glyph and back with
// characterIndexForGlyph lands on the character's first unit.
std::size_t NSLayoutManager::glyphIndexForCharacter(std::size_t characterIndex) const {
    auto p = paragraphOfCharacter(characterIndex);
    if (p == _paragraphs.size())
        return numberOfGlyphs();
    return _glyphStarts[p] + _paragraphs[p].glyphOfUnit(characterIndex - _characterStarts[p]);
}

// Part of a character selects its whole glyph. In "a\r\nb" the range {1, 1} covers only the
// carriage return; it gives glyphs {1, 1}, and the actual character range grows to {1, 2}.
NSRange NSLayoutManager::glyphRangeForCharacterRange(NSRange characterRange,
                                                     NSRange* actualCharacterRange) const {
    auto first = glyphIndexForCharacter(characterRange.location);
    auto end = characterRange.length == 0 ? first : glyphIndexForCharacter(characterRange.end() - 1) + 1;
    // Past the end the last character already maps to the glyph count, and adding one would
    // overshoot it.
    end = std::min(end, numberOfGlyphs());
    NSRange glyphs{first, end > first ? end - first : 0};
    if (actualCharacterRange)
        *actualCharacterRange = characterRangeForGlyphRange(glyphs);
    return glyphs;
}

NSRange NSLayoutManager::characterRangeForGlyphRange(NSRange glyphRange, NSRange* actualGlyphRange) const {
    auto start = characterIndexForGlyph(glyphRange.location);
    // The end is the first unit of the glyph after the range, which takes in all units of the last
    // character.
    auto end = glyphRange.length == 0 ? start : characterIndexForGlyph(glyphRange.end());
    if (actualGlyphRange)
        *actualGlyphRange = glyphRange;
    return {start, end - start};
}

NSRect NSLayoutManager::fragmentRect(std::size_t paragraph, std::size_t fragment) const {
    const auto& shape = _paragraphs[paragraph];
    CGFloat width = container() ? container()->containerSize().width : 0;
    return NSMakeRect(0, _tops[paragraph] + static_cast<double>(fragment) * shape.lineHeight, width,
                      shape.lineHeight);
}

// Works on whole lines: only the rectangle's vertical extent counts. One that lies above the text
// gives an empty range at 0, one below it an empty range at the glyph count.
NSRange NSLayoutManager::glyphRangeForBoundingRect(NSRect rect, const NSTextContainer& shape) const {
    if (container() != &shape || _paragraphs.empty())
        return {0, 0};
    double top = rect.minY();
    // Gives a rectangle without height a sliver, so that it still meets the line it lies on.
    double bottom = std::max(rect.maxY(), top + 1e-6);
    if (bottom <= 0 || top >= _tops.back())
        return {top >= _tops.back() ? numberOfGlyphs() : 0, 0};
    auto paragraphAt = [&](double y) {
        // The last entry of _tops is the total height, not a paragraph, so the search leaves it
        // out.
        auto it = std::upper_bound(_tops.begin(), _tops.end() - 1, y);
        return it == _tops.begin() ? std::size_t{0} : static_cast<std::size_t>(it - _tops.begin()) - 1;
    };
    auto fragmentAt = [&](std::size_t p, double y) {
        auto k = static_cast<std::ptrdiff_t>(std::floor((y - _tops[p]) / _paragraphs[p].lineHeight));
        return static_cast<std::size_t>(
            std::clamp<std::ptrdiff_t>(k, 0, static_cast<std::ptrdiff_t>(_paragraphs[p].fragments()) - 1));
    };
    auto p0 = paragraphAt(std::max(top, 0.0));
    auto k0 = fragmentAt(p0, std::max(top, 0.0));
    // The last line that starts above the bottom.
    auto p1 = paragraphAt(std::min(bottom, _tops.back()) - 1e-6);
    auto k1 = fragmentAt(p1, std::min(bottom, _tops.back()) - 1e-6);
    auto start = _glyphStarts[p0] + _paragraphs[p0].fragmentStart(k0);
    auto end = _glyphStarts[p1] + _paragraphs[p1].fragmentEnd(k1);
    return {start, end > start ? end - start : 0};
}

NSRect NSLayoutManager::lineFragmentRectForGlyphAtIndex(std::size_t glyphIndex, NSRange* effectiveGlyphRange,
                                                        bool) const {
    auto p = paragraphOfGlyph(glyphIndex);
    // Past the last glyph the effective range is empty, which drawGlyphsForGlyphRange uses as its
    // sign to stop.
    if (p == _paragraphs.size()) {
        if (effectiveGlyphRange)
            *effectiveGlyphRange = {numberOfGlyphs(), 0};
        return {};
    }
    const auto& paragraph = _paragraphs[p];
    auto k = paragraph.fragmentOfGlyph(glyphIndex - _glyphStarts[p]);
    if (effectiveGlyphRange)
        *effectiveGlyphRange = {_glyphStarts[p] + paragraph.fragmentStart(k),
                                paragraph.fragmentEnd(k) - paragraph.fragmentStart(k)};
    return fragmentRect(p, k);
}

NSRect NSLayoutManager::lineFragmentUsedRectForGlyphAtIndex(std::size_t glyphIndex,
                                                            NSRange* effectiveGlyphRange) const {
    NSRange glyphs;
    auto rect = lineFragmentRectForGlyphAtIndex(glyphIndex, &glyphs);
    if (effectiveGlyphRange)
        *effectiveGlyphRange = glyphs;
    auto p = paragraphOfGlyph(glyphIndex);
    if (p == _paragraphs.size())
        return rect;
    const auto& paragraph = _paragraphs[p];
    // The line end belongs to the fragment's range but has no visible width. For "abc\n" with
    // advance 7 and padding 5, 4 glyphs count as 3, and the width is 10 + 21 = 31.
    std::size_t shown = glyphs.length;
    if (paragraph.endsWithLineEnd && glyphs.end() == _glyphStarts[p + 1] && shown > 0)
        --shown;
    CGFloat padding = container() ? container()->lineFragmentPadding() : 0;
    rect.size.width = 2 * padding + static_cast<double>(shown) * paragraph.advance;
    return rect;
}

NSRect NSLayoutManager::extraLineFragmentRect() const {
    if (!extraLineFragmentTextContainer())
        return {};
    CGFloat width = container()->containerSize().width;
    return NSMakeRect(0, _tops.back(), width, extraLineFont().defaultLineHeight());
}

// Also decides for the other methods whether the extra line exists: it does when there are no
// paragraphs or the last one ends with a line end.
std::shared_ptr<NSTextContainer> NSLayoutManager::extraLineFragmentTextContainer() const {
    if (_textContainers.empty() || !textStorage())
        return nullptr;
    if (!_paragraphs.empty() && !_paragraphs.back().endsWithLineEnd)
        return nullptr;
    return _textContainers.front();
}

NSRect NSLayoutManager::usedRectForTextContainer(const NSTextContainer& shape) const {
    if (container() != &shape)
        return {};
    double height = _tops.back();
    if (extraLineFragmentTextContainer())
        height += extraLineFont().defaultLineHeight();
    CGFloat width = 0;
    CGFloat padding = shape.lineFragmentPadding();
    for (std::size_t p = 0; p < _paragraphs.size(); ++p) {
        const auto& paragraph = _paragraphs[p];
        for (std::size_t k = 0; k < paragraph.fragments(); ++k) {
            auto glyphs = paragraph.fragmentEnd(k) - paragraph.fragmentStart(k);
            // Only the paragraph's last fragment holds the line end, so only there is one glyph
            // taken off.
            if (paragraph.endsWithLineEnd && k + 1 == paragraph.fragments() && glyphs > 0)
                --glyphs;
            width = std::max(width, static_cast<double>(glyphs) * paragraph.advance);
        }
    }
    return NSMakeRect(0, 0, width + 2 * padding, height);
}

NSRange NSLayoutManager::clampedToText(NSRange characterRange) const {
    auto storage = textStorage();
    std::size_t length = storage ? storage->length() : 0;
    // The location is limited first so that the subtraction below cannot wrap round: in a text of
    // 10 units, {8, 5} becomes {8, 2} and {12, 3} becomes {10, 0}.
    characterRange.location = std::min(characterRange.location, length);
    characterRange.length = std::min(characterRange.length, length - characterRange.location);
    return characterRange;
}

void NSLayoutManager::addTemporaryAttributes(const NSStringAttributes& attributes, NSRange characterRange) {
    _temporary.add(clampedToText(characterRange), attributes);
}

void NSLayoutManager::setTemporaryAttributes(const NSStringAttributes& attributes, NSRange characterRange) {
    _temporary.set(clampedToText(characterRange), attributes);
}

void NSLayoutManager::removeTemporaryAttribute(NSAttributedStringKey key, NSRange characterRange) {
    _temporary.remove(characterRange, key);
}

const NSStringAttributes*
NSLayoutManager::temporaryAttributesAtCharacterIndex(std::size_t characterIndex,
                                                     NSRange* effectiveRange) const {
    auto storage = textStorage();
    return _temporary.at(characterIndex, effectiveRange, storage ? storage->length() : 0);
}

// Goes fragment by fragment and draws each one whole, even when the range starts or ends inside
// it.
void NSLayoutManager::drawGlyphsForGlyphRange(NSRange glyphRange, NSPoint origin) const {
    auto storage = textStorage();
    if (!storage || !container() || glyphRange.length == 0)
        return;
    std::u16string_view text(storage->characters());
    CGFloat padding = container()->lineFragmentPadding();
    std::size_t glyph = glyphRange.location;
    while (glyph < glyphRange.end()) {
        NSRange fragment;
        auto rect = lineFragmentRectForGlyphAtIndex(glyph, &fragment);
        if (fragment.length == 0)
            break;
        auto p = paragraphOfGlyph(glyph);
        const auto& paragraph = _paragraphs[p];
        auto unitStart = characterIndexForGlyph(fragment.location);
        auto unitEnd = characterIndexForGlyph(fragment.end());
        // Line ends are not drawn; the loop takes off both units of a CR LF.
        while (unitEnd > unitStart && platform::isLineTerminator(text[unitEnd - 1]))
            --unitEnd;
        // One piece per stretch of one colour.
        for (std::size_t unit = unitStart; unit < unitEnd;) {
            NSRange temporary;
            NSRange own;
            const auto* shown = _temporary.at(unit, &temporary, text.size());
            auto attributes = storage->attributes(unit, &own);
            auto pieceEnd = std::min({unitEnd, temporary.end(), own.end()});
            // An empty effective range would leave unit where it is and loop forever, so the rest
            // of the line becomes one piece.
            if (pieceEnd <= unit)
                pieceEnd = unitEnd;
            // Of the temporary attributes only the foreground colour is used here; the font comes
            // from the text.
            NSStringAttributes drawn{attributes.font.value_or(NSFont::defaultFont()),
                                     shown && shown->foregroundColor ? shown->foregroundColor
                                                                     : attributes.foregroundColor};
            // Pieces are placed by counting glyphs from the line's start, so a character of
            // several units still moves the pen by one advance.
            auto offset = static_cast<double>(glyphIndexForCharacter(unit) - fragment.location);
            auto glyphs = static_cast<double>((pieceEnd >= characterIndexForGlyph(fragment.end())
                                                   ? fragment.end()
                                                   : glyphIndexForCharacter(pieceEnd)) -
                                              glyphIndexForCharacter(unit));
            NSRect pieceRect{{origin.x + padding + offset * paragraph.advance, origin.y + rect.minY()},
                             {glyphs * paragraph.advance, rect.height()}};
            NSStringDrawInRect(platform::utf8(text.substr(unit, pieceEnd - unit)), pieceRect, drawn);
            unit = pieceEnd;
        }
        glyph = fragment.end();
    }
}
