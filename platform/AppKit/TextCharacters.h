#pragma once

#include <Foundation/NSRange.h>

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

struct UBreakIterator;

namespace platform {

// UTF-16 from UTF-8 and back. A malformed UTF-8 sequence becomes U+FFFD; so does a lone
// surrogate on the way back.
std::u16string utf16(std::string_view text);
std::string utf8(std::u16string_view text);

// The line ends of the text system: line feed, carriage return (with a line feed after it,
// one end), next line, line separator and paragraph separator.
inline bool isLineTerminator(char16_t unit) {
    return unit == u'\n' || unit == u'\r' || unit == u'\u0085' || unit == u'\u2028' || unit == u'\u2029';
}
// The whole lines that the range touches, each with its line end.
NSRange lineRange(std::u16string_view text, NSRange range);

// The characters (grapheme clusters) of a UTF-16 text, found as they are asked for: plain
// ASCII is answered without asking ICU, anything else by its character break rules. The
// text must outlive the object and stay unchanged.
class TextCharacters {
public:
    explicit TextCharacters(std::u16string_view text);
    ~TextCharacters();
    TextCharacters(const TextCharacters&) = delete;
    TextCharacters& operator=(const TextCharacters&) = delete;

    std::u16string_view text() const { return _text; }
    std::size_t size() const { return _text.size(); }
    // Where the character that begins at `index` ends (the text's end at most).
    std::size_t next(std::size_t index) const;
    // Where the character that ends at `index` begins (0 at least).
    std::size_t previous(std::size_t index) const;
    // Whether the character at `index` is exactly the one unit `unit`.
    bool isCharacter(std::size_t index, char16_t unit) const {
        return index < _text.size() && _text[index] == unit && next(index) == index + 1;
    }
    // The first code point of the character at `index`.
    char32_t firstScalar(std::size_t index) const;

private:
    UBreakIterator* iterator() const;

    std::u16string_view _text;
    mutable UBreakIterator* _iterator = nullptr;
};

} // namespace platform
