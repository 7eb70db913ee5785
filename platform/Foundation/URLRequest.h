#pragma once

#include <Foundation/Date.h>
#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Header fields as a server or client wrote them, in order. Names compare without regard
// to case.
using HTTPHeaderFields = std::vector<std::pair<std::string, std::string>>;

// What a client asks of a server: a URL, a method and header fields. Value type.
struct URLRequest {
    std::optional<URL> url;
    std::string httpMethod = "GET";
    HTTPHeaderFields allHTTPHeaderFields;
    TimeInterval timeoutInterval = 60;

    URLRequest() = default;
    explicit URLRequest(URL url) : url(std::move(url)) {}

    // The field's value; repeated fields are joined with ", ".
    std::optional<std::string> value(std::string_view field) const;
    // Replaces every field of that name; none removes them.
    void setValue(std::optional<std::string> value, std::string_view field);

    friend bool operator==(const URLRequest&, const URLRequest&) = default;
};

namespace platform {
// The value of a field in a list of fields, repeated ones joined with ", ".
std::optional<std::string> headerValue(const HTTPHeaderFields& fields, std::string_view name);
} // namespace platform
