#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <vector>

// A URL built from its parts. Each query name and value is percent-encoded as a query
// component, "&", "=", "+", "#" and "%" included, so that splitting the query at "&" and
// at the first "=" and decoding gives back exactly the items.
struct URLComponents {
    std::optional<std::string> scheme;
    std::optional<std::string> host;
    std::string path;
    std::optional<std::vector<URLQueryItem>> queryItems;

    // The query as it is written into the URL; nothing without query items.
    std::optional<std::string> percentEncodedQuery() const;
    // Nothing when the parts make no valid URL (no scheme, a host no URL may hold, a path
    // that does not start with "/" after a host).
    std::optional<URL> url() const;
};
