/*
 * Lower-cases and trims text by comparing byte values directly, so no locale is consulted and the
 * bytes of multi-byte UTF-8 characters pass through unchanged.
 */
#include <QXCore/String+ASCII.h>

namespace {

bool isASCIIWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    for (auto& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The result is a view into the caller's bytes and must not outlive them.
std::string_view asciiTrimmed(std::string_view text) {
    while (!text.empty() && isASCIIWhitespace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isASCIIWhitespace(text.back()))
        text.remove_suffix(1);
    return text;
}
