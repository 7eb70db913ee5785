/*
 * Converts text between UTF-8 and UTF-16, widens a range to whole lines, and steps through text by
 * the characters a reader sees. Offsets and lengths here count UTF-16 units, not bytes or
 * characters. TextCharacters settles plain ASCII neighbours by itself and asks an ICU break
 * iterator about the rest. That iterator is opened on first need, shared by next() and previous(),
 * and closed by the destructor. It reads the text in place, so the characters must stay put and
 * unchanged while it is open.
 */
#include <AppKit/TextCharacters.h>

#include <Foundation/StringEncoding.h>

#include <unicode/ubrk.h>
#include <unicode/utf16.h>

#include <algorithm>

namespace platform {

std::u16string utf16(std::string_view text) {
    std::u16string out;
    // Enough for any input, as no sequence yields more units than it has bytes.
    out.reserve(text.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        unsigned char lead = bytes[i];
        if (lead < 0x80) {
            out.push_back(static_cast<char16_t>(lead));
            ++i;
            continue;
        }
        // Zero marks a byte that cannot begin a sequence: a continuation byte, or 0xC0 and 0xC1,
        // which could only begin overlong forms. For E2 82 AC, extra is 2 and point grows from 0x2
        // through 0x82 to 0x20AC.
        std::size_t extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 0;
        char32_t point = extra == 3 ? (lead & 0x07u) : extra == 2 ? (lead & 0x0Fu) : (lead & 0x1Fu);
        bool valid = extra > 0 && lead <= 0xF4;
        for (std::size_t k = 1; valid && k <= extra; ++k) {
            if (i + k >= n || (bytes[i + k] & 0xC0) != 0x80)
                valid = false;
            else
                point = (point << 6) | (bytes[i + k] & 0x3Fu);
        }
        // Overlong forms, surrogates and points past U+10FFFF are not UTF-8.
        if (valid &&
            ((extra == 2 && point < 0x800) || (extra == 3 && (point < 0x10000 || point > 0x10FFFF)) ||
             (point >= 0xD800 && point <= 0xDFFF)))
            valid = false;
        if (!valid) {
            out.push_back(u'\uFFFD');
            // Skipping just one byte keeps a good character after a broken sequence: E2 82 41
            // gives two U+FFFD and then "A".
            ++i;
            continue;
        }
        if (point >= 0x10000) {
            out.push_back(static_cast<char16_t>(U16_LEAD(point)));
            out.push_back(static_cast<char16_t>(U16_TRAIL(point)));
        } else {
            out.push_back(static_cast<char16_t>(point));
        }
        i += extra + 1;
    }
    return out;
}

std::string utf8(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        char16_t unit = text[i];
        if (unit < 0x80) {
            out.push_back(static_cast<char>(unit));
            continue;
        }
        char32_t point = unit;
        // A proper pair is joined and uses up both units; a surrogate without its partner becomes
        // U+FFFD, so such text does not survive a round trip.
        if (U16_IS_LEAD(unit) && i + 1 < n && U16_IS_TRAIL(text[i + 1]))
            point = U16_GET_SUPPLEMENTARY(unit, text[++i]);
        else if (U16_IS_SURROGATE(unit))
            point = 0xFFFD;
        appendUTF8(out, point);
    }
    return out;
}

// Widens the range to the full lines it touches, the last line's terminator included. In "ab\ncd",
// {1, 1} gives {0, 3}, and the empty range {3, 0} gives {3, 2}. A location past the end counts as
// the end.
NSRange lineRange(std::u16string_view text, NSRange range) {
    std::size_t n = text.size();
    std::size_t start = std::min(range.location, n);
    while (start > 0 && !isLineTerminator(text[start - 1]))
        --start;
    std::size_t end = std::min(range.location + range.length, n);
    // A range that ends just after a line end does not reach into the next line.
    if (range.length > 0 && end > start && isLineTerminator(text[end - 1]) &&
        !(text[end - 1] == u'\r' && end < n && text[end] == u'\n'))
        return {start, end - start};
    while (end < n && !isLineTerminator(text[end]))
        ++end;
    // A carriage return with its line feed is one terminator, so both units are taken together.
    if (end < n)
        end += text[end] == u'\r' && end + 1 < n && text[end + 1] == u'\n' ? 2 : 1;
    return {start, end - start};
}

TextCharacters::TextCharacters(std::u16string_view text) : _text(text) {}

TextCharacters::~TextCharacters() {
    if (_iterator)
        ubrk_close(_iterator);
}

UBreakIterator* TextCharacters::iterator() const {
    if (!_iterator) {
        UErrorCode status = U_ZERO_ERROR;
        _iterator = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(_text.data()),
                              static_cast<int32_t>(_text.size()), &status);
        // After a failure the pointer stays null: the callers fall back to stepping by code point,
        // and the next call tries to open again.
        if (U_FAILURE(status)) {
            if (_iterator)
                ubrk_close(_iterator);
            _iterator = nullptr;
        }
    }
    return _iterator;
}

// The result is greater than index until the end is reached, so a loop over the text ends. With
// "e" and a combining U+0301, the second unit is not ASCII, so ICU decides and the step is 2.
std::size_t TextCharacters::next(std::size_t index) const {
    std::size_t n = _text.size();
    if (index >= n)
        return n;
    char16_t unit = _text[index];
    // Two ASCII characters always part, except a carriage return before a line feed.
    if (unit < 0x80 &&
        (index + 1 == n || (_text[index + 1] < 0x80 && !(unit == u'\r' && _text[index + 1] == u'\n'))))
        return index + 1;
    if (auto* breaks = iterator()) {
        int32_t following = ubrk_following(breaks, static_cast<int32_t>(index));
        if (following != UBRK_DONE && static_cast<std::size_t>(following) > index)
            return static_cast<std::size_t>(following);
        return n;
    }
    // Without an iterator, at least a surrogate pair is not split.
    return index + (U16_IS_LEAD(unit) && index + 1 < n && U16_IS_TRAIL(_text[index + 1]) ? 2 : 1);
}

// Mirrors next(), stopping at 0. From 2 in "\r\n" the shortcut is refused, and ICU returns 0
// because the two belong together.
std::size_t TextCharacters::previous(std::size_t index) const {
    if (index == 0)
        return 0;
    if (index > _text.size())
        index = _text.size();
    char16_t before = _text[index - 1];
    // The unit before is a character of its own when it and the one ahead of it part.
    if (before < 0x80 &&
        (index == 1 || (_text[index - 2] < 0x80 && !(_text[index - 2] == u'\r' && before == u'\n'))))
        return index - 1;
    if (auto* breaks = iterator()) {
        int32_t preceding = ubrk_preceding(breaks, static_cast<int32_t>(index));
        if (preceding != UBRK_DONE && static_cast<std::size_t>(preceding) < index)
            return static_cast<std::size_t>(preceding);
        return 0;
    }
    return index - (U16_IS_TRAIL(before) && index >= 2 && U16_IS_LEAD(_text[index - 2]) ? 2 : 1);
}

// Gives 0 past the end, which looks the same as a real U+0000. An unpaired surrogate comes back as
// it is, not as U+FFFD as in utf8().
char32_t TextCharacters::firstScalar(std::size_t index) const {
    if (index >= _text.size())
        return 0;
    char16_t unit = _text[index];
    if (U16_IS_LEAD(unit) && index + 1 < _text.size() && U16_IS_TRAIL(_text[index + 1]))
        return U16_GET_SUPPLEMENTARY(unit, _text[index + 1]);
    return unit;
}

} // namespace platform
