#pragma once

#include <Foundation/Date.h>

#include <optional>
#include <string>

// One cookie as a browser keeps it. A domain that begins with "." also matches its
// subdomains; without one the cookie belongs to that host alone. Value type.
struct HTTPCookie {
    std::string name;
    std::string value;
    std::string domain;
    std::string path = "/";
    std::optional<Date> expiresDate; // none: it ends with the session
    bool isSecure = false;
    bool isHTTPOnly = false;

    bool isSessionOnly() const { return !expiresDate; }
    friend bool operator==(const HTTPCookie&, const HTTPCookie&) = default;
};
