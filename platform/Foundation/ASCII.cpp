/*
 * Lowercases, trims and compares text byte by byte, without consulting the locale.
 */
#include <Foundation/ASCII.h>

#include <algorithm>

namespace platform {

namespace {

// Counts the vertical tab too, which isASCIIWhitespace leaves out.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

} // namespace

std::string asciiLowercased(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), asciiLowercase);
    return out;
}

// Returns a view into the caller's text, which must outlive it; all-space text gives an empty
// view.
std::string_view asciiTrimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many bytes of b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLowercase(x) == asciiLowercase(y);
           });
}

} // namespace platform
