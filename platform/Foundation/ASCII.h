#pragma once

#include <string>
#include <string_view>

namespace platform {

// HTML's white space: space, tab, line feed, form feed, carriage return.
inline bool isASCIIWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool isASCIIAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool isASCIIDigit(char c) {
    return c >= '0' && c <= '9';
}
inline char asciiLowercase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Case folding and trimming of ASCII text (header fields, names, types, extensions);
// other bytes are left as they are, whatever the locale.
std::string asciiLowercased(std::string_view text);
// Without leading and trailing spaces, tabs, line ends and form feeds.
std::string_view asciiTrimmed(std::string_view text);
bool equalsIgnoringASCIICase(std::string_view a, std::string_view b);

} // namespace platform
