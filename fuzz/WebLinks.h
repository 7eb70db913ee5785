#pragma once

#include <Foundation/URL.h>

// Whether a link that a page reader answers with is one a browser could fetch.
inline bool isWebLink(const URL& url) {
    return (url.scheme() == "http" || url.scheme() == "https") && url.host();
}

// The address that fuzzed pages are read at.
inline const URL& fuzzedPageURL() {
    static const URL url = *URL::fromString("https://example.com/dir/page.html?q=1");
    return url;
}
