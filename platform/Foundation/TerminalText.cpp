/*
 * Filters text one code point at a time, copying printable ones byte for byte and substituting the
 * rest.
 */
#include <Foundation/TerminalText.h>

#include <unicode/utf8.h>

#include <cstdint>

namespace platform {

std::string terminalPrintable(std::string_view text, bool keepLineBreaks) {
    std::string clean;
    clean.reserve(text.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    int32_t length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        int32_t start = i;
        UChar32 c;
        // Advances i past the sequence and makes c negative when it is malformed, so broken bytes
        // fail each test below and become U+FFFD.
        U8_NEXT(bytes, i, length, c);
        bool kept = keepLineBreaks && (c == '\n' || c == '\t');
        if (kept || c >= 0xa0 || (c >= 0x20 && c < 0x7f))
            clean.append(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
        else if (c == '\n' || c == '\t' || c == '\r')
            clean += ' ';
        else
            clean += "\uFFFD";
    }
    return clean;
}

} // namespace platform
