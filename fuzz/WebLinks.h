#pragma once

#include <Foundation/URL.h>

#include <cstddef>
#include <optional>
#include <string_view>

// Whether a link that a page reader answers with is one a browser could fetch.
inline bool isWebLink(const URL& url) {
    return (url.scheme() == "http" || url.scheme() == "https") && url.host();
}

// The address that fuzzed pages are read at.
inline const URL& fuzzedPageURL() {
    static const URL url = *URL::fromString("https://example.com/dir/page.html?q=1");
    return url;
}

// The charset that the first byte of fuzzed input picks from `charsets` (a null entry for
// none declared); that byte is taken off the body.
template <std::size_t N>
std::optional<std::string_view> takeCharset(std::string_view& body, const char* const (&charsets)[N]) {
    if (body.empty())
        return std::nullopt;
    auto name = charsets[static_cast<unsigned char>(body.front()) % N];
    body.remove_prefix(1);
    return name ? std::optional<std::string_view>(name) : std::nullopt;
}
