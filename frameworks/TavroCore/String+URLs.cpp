/*
 * Collects the links of a text and percent-encodes non-ASCII bytes, in two independent functions.
 */
#include <TavroCore/String+URLs.h>

#include <Foundation/NSDataDetector.h>

std::vector<URL> allURLs(std::string_view text) {
    static const NSDataDetector detector(NSTextCheckingResult::link);
    std::vector<URL> urls;
    for (auto& match : detector.matches(text))
        if (match.url)
            urls.push_back(*match.url);
    return urls;
}

// Works byte by byte: "é" in UTF-8 is C3 A9 and becomes "%C3%A9". ASCII passes unchanged, "%"
// included.
std::string fixedUpURLStringByEscapingNonASCIICharacters(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string result;
    for (unsigned char c : text) {
        if (c < 0x80) {
            result += static_cast<char>(c);
            continue;
        }
        result += '%';
        result += hex[c >> 4];
        result += hex[c & 0xF];
    }
    return result;
}
