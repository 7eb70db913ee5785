/*
 * Converts between UTF-8 and CESU-8 by decoding one code point at a time and encoding it again.
 * Both directions share a decoder that lets surrogates through, and each decides what they mean:
 * coming from UTF-8 they are errors, coming from CESU-8 a high and a low one are joined. Malformed
 * input does not stop a conversion.
 */
#include "RunnerText.h"

#include <cstddef>

namespace {

constexpr char32_t invalid = 0xFFFFFFFF;

// One code point of UTF-8 that may encode surrogates; `invalid` with length 1 for a byte
// that starts no well-formed sequence.
char32_t decode(std::string_view s, std::size_t i, std::size_t& length) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    unsigned char lead = byte(0);
    length = 1;
    if (lead < 0x80)
        return lead;
    // Continuation bytes, C0, C1 and anything above F4 cannot start a sequence and get a count of
    // 0.
    std::size_t count = lead > 0xF4 ? 0 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    if (count == 0 || i + count > s.size())
        return invalid;
    // Strips the length marker: for three bytes the mask is 0x7F >> 3 = 0x0F, which leaves 2 of
    // E2.
    char32_t cp = lead & (0x7F >> count);
    for (std::size_t k = 1; k < count; ++k) {
        if ((byte(k) & 0xC0) != 0x80)
            return invalid;
        cp = (cp << 6) | (byte(k) & 0x3F);
    }
    // Refuses overlong forms such as E0 80 80, which would decode to 0, and values past U+10FFFF.
    // Two-byte overlong forms are already shut out by the lowest lead, C2.
    if ((count == 3 && cp < 0x800) || (count == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return invalid;
    length = count;
    return cp;
}

void encode(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool isSurrogate(char32_t cp) {
    return cp >= 0xD800 && cp <= 0xDFFF;
}

} // namespace

std::string cesu8FromUTF8(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t length = 1;
        char32_t cp = decode(utf8, i, length);
        i += length;
        if (cp == invalid || isSurrogate(cp)) {
            encode(out, 0xFFFD);
        } else if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600, which gives D83D and DE00: two sequences of three
            // bytes in place of one of four.
            encode(out, 0xD800 + ((cp - 0x10000) >> 10));
            encode(out, 0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            encode(out, cp);
        }
    }
    return out;
}

std::string utf8FromCESU8(std::string_view cesu8) {
    std::string out;
    out.reserve(cesu8.size());
    for (std::size_t i = 0; i < cesu8.size();) {
        std::size_t length = 1;
        char32_t cp = decode(cesu8, i, length);
        i += length;
        if (cp == invalid) {
            encode(out, 0xFFFD);
        } else if (cp >= 0xD800 && cp < 0xDC00) {
            std::size_t lowLength = 1;
            char32_t low = i < cesu8.size() ? decode(cesu8, i, lowLength) : invalid;
            // The second surrogate is consumed only when it completes the pair. Otherwise the
            // position stays, and the next round decodes what follows on its own.
            if (low >= 0xDC00 && low <= 0xDFFF) {
                i += lowLength;
                encode(out, 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00));
            } else {
                encode(out, 0xFFFD);
            }
        } else if (isSurrogate(cp)) {
            encode(out, 0xFFFD);
        } else {
            encode(out, cp);
        }
    }
    return out;
}
