/*
 * Colours code in one pass from start to end, redone in full on each call. At each step the
 * virtual positionType says whether a string or comment begins; such a stretch is followed to its
 * end and coloured whole, and other text is taken word by word and looked up among the keywords.
 * Colours are set as temporary attributes of the layout manager, so the text storage itself is not
 * changed. The set of word characters is built with the object, the keyword list on first use.
 */
#include "ui/preferences/custom_integrations/ProgrammingLanguage.h"

#include <AppKit/NSLayoutManager.h>
#include <AppKit/NSTextStorage.h>
#include <AppKit/NSTextView.h>

#include <unicode/uchar.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace {

using Position = ProgrammingLanguage::Position;

// Where a line comment ends: a character that begins with a line or paragraph end.
bool isNewline(char32_t scalar) {
    return (scalar >= 0x0A && scalar <= 0x0D) || scalar == 0x85 || scalar == 0x2028 || scalar == 0x2029;
}

// Collects the separators first and inverts the set at the end, so whatever is not listed counts
// as part of a word. The caller owns the result and must close it.
USet* makeWordCharacters() {
    UErrorCode status = U_ZERO_ERROR;
    USet* separators = uset_openEmpty();
    // White space as the system's set has it: the space separators and tab.
    USet* whitespace = uset_openEmpty();
    uset_applyIntPropertyValue(whitespace, UCHAR_GENERAL_CATEGORY_MASK, U_GC_ZS_MASK, &status);
    uset_add(whitespace, 0x09);
    uset_addAll(separators, whitespace);
    uset_close(whitespace);
    USet* punctuation = uset_openEmpty();
    uset_applyIntPropertyValue(punctuation, UCHAR_GENERAL_CATEGORY_MASK, U_GC_P_MASK, &status);
    uset_addAll(separators, punctuation);
    uset_close(punctuation);
    // The loop also meets the literal's closing null, which is skipped and so does not become a
    // separator.
    for (char32_t c : U"+=<>/*;\n\r{} \"()")
        if (c)
            uset_add(separators, static_cast<UChar32>(c));
    // These three are Unicode punctuation and were added above. Taking them out keeps "for_each"
    // one word; otherwise its "for" would be coloured as a keyword.
    for (char32_t c : {U'@', U'#', U'_'})
        uset_remove(separators, static_cast<UChar32>(c));
    // Freezing has to come last, since a frozen set ignores further changes.
    uset_complement(separators);
    uset_freeze(separators);
    return separators;
}

} // namespace

ProgrammingLanguage::ProgrammingLanguage()
    : _characterSet(makeWordCharacters()), _commentAttributes{std::nullopt,
                                                              NSColor::calibratedRGB(0.49, 0.55, 0.59, 1.0)},
      _keywordAttributes{std::nullopt, NSColor::calibratedRGB(1.0, 0.48, 0.69, 1.0)},
      _stringAttributes{std::nullopt, NSColor::calibratedRGB(0.96, 0.49, 0.42, 1.0)} {
    // Code is mostly ASCII, so those answers are kept in a table that spares the set lookup.
    for (UChar32 c = 0; c < 128; ++c)
        _asciiWordCharacters[c] = uset_contains(_characterSet, c);
}

ProgrammingLanguage::~ProgrammingLanguage() {
    uset_close(_characterSet);
}

const std::vector<std::string>& ProgrammingLanguage::keywords() {
    // The list cannot be filled in the constructor, where a call to the virtual createKeywords()
    // would not reach the subclass. The sorted copy is in UTF-16, like the text it is compared
    // with.
    if (!_keywords) {
        _keywords = createKeywords();
        for (const auto& keyword : *_keywords)
            _sortedKeywords.push_back(platform::utf16(keyword));
        std::sort(_sortedKeywords.begin(), _sortedKeywords.end());
    }
    return *_keywords;
}

bool ProgrammingLanguage::isKeyword(std::u16string_view word) {
    // Called for its side effect: it fills the sorted list that the search needs.
    keywords();
    return std::binary_search(_sortedKeywords.begin(), _sortedKeywords.end(), word,
                              [](std::u16string_view a, std::u16string_view b) { return a < b; });
}

// A character may consist of several scalars; one separator among them is enough to make the whole
// character no part of a word.
bool ProgrammingLanguage::isWordCharacter(const Code& code, std::size_t index) const {
    auto end = code.next(index);
    auto text = code.text();
    for (std::size_t i = index; i < end;) {
        char16_t unit = text[i];
        if (unit < 0x80) {
            if (!_asciiWordCharacters[unit])
                return false;
            ++i;
            continue;
        }
        UChar32 scalar = unit;
        // A surrogate pair is joined before the lookup, as neither half alone stands for the
        // character. An unpaired half is looked up as it is.
        if (U16_IS_LEAD(unit) && i + 1 < end && U16_IS_TRAIL(text[i + 1])) {
            scalar = U16_GET_SUPPLEMENTARY(unit, text[i + 1]);
            i += 2;
        } else {
            ++i;
        }
        if (!uset_contains(_characterSet, scalar))
            return false;
    }
    return true;
}

void ProgrammingLanguage::highlightCode(NSTextView& textView) {
    const std::u16string& characters = textView.textStorage()->characters();
    auto layoutManager = textView.layoutManager();
    // Old colours go first, over the whole text; otherwise a word that is no longer a keyword
    // would keep its colour.
    if (layoutManager)
        layoutManager->removeTemporaryAttribute(NSAttributedStringKey::foregroundColor,
                                                {0, characters.size()});
    if (characters.empty())
        return;
    auto colour = [&](std::size_t start, std::size_t end, const NSStringAttributes& attributes) {
        if (layoutManager && end > start)
            layoutManager->addTemporaryAttributes(attributes, {start, end - start});
    };
    Code code(characters);
    std::size_t n = characters.size();
    std::size_t i = 0;
    // From the opening character at i, where the string or comment ends: after its closing
    // character, or at the end of the text.
    auto through = [&](Position inside, Position closing) {
        auto j = code.next(i);
        while (j < n) {
            auto position = positionType(j, code, inside);
            j = code.next(j);
            if (position == closing)
                break;
        }
        return j;
    };
    while (i < n) {
        switch (positionType(i, code, Position::normal)) {
        case Position::stringStart: {
            auto start = i;
            i = through(Position::inString, Position::stringEnd);
            colour(start, i, _stringAttributes);
            break;
        }
        case Position::lineCommentStart: {
            // The line end is left uncoloured but skipped: in "//a\nb" the colour covers 0 to 3
            // and scanning resumes at 4.
            auto end = n;
            auto next = n;
            for (auto j = i; j < n; j = code.next(j))
                if (isNewline(code.firstScalar(j))) {
                    end = j;
                    next = code.next(j);
                    break;
                }
            colour(i, end, _commentAttributes);
            i = next;
            break;
        }
        case Position::blockCommentStart: {
            auto start = i;
            i = through(Position::inBlockComment, Position::blockCommentEnd);
            colour(start, i, _commentAttributes);
            break;
        }
        default: {
            auto start = i;
            // The longest run is taken, so "forward" is not coloured for its "for". Slashes and
            // double quotes are separators, so a run stops before them and the switch gets to see
            // them.
            while (i < n && isWordCharacter(code, i))
                i = code.next(i);
            // A separator is stepped over by itself; without this step the outer loop would stay
            // at the same index forever.
            if (i == start) {
                i = code.next(i);
                break;
            }
            if (isKeyword(std::u16string_view(characters).substr(start, i - start)))
                colour(start, i, _keywordAttributes);
            break;
        }
        }
    }
}
