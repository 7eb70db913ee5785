/*
 * Rewrites typed text, byte by byte, into an ASCII string.
 */
#include <TavroCore/URL+Escaping.h>

#include <fmt/format.h>

std::string fixedUpURLStringByEscapingNonASCIICharacters(std::string_view text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos)
        return {};
    text = text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
    std::string fixed;
    fixed.reserve(text.size());
    for (unsigned char c : text) {
        // é, which is C3 A9 in UTF-8, becomes %C3%A9; a % already in the text passes through
        // unchanged.
        if (c >= 0x80 || c <= 0x20 || c == 0x7F)
            fixed += fmt::format("%{:02X}", c);
        else
            fixed += static_cast<char>(c);
    }
    return fixed;
}
