#pragma once

#include <Foundation/URL.h>

#include <string>
#include <vector>

// The cookies a browser hands over with a link ("a=1; b=2", as a page's script sees them),
// as lines of libcurl's cookie-file form for the link's own host only: no domain cookie,
// so that a redirect to another host carries none. Such cookies live in memory only.
struct QXCookies {
    static std::vector<std::string> hostOnlyCookieLines(const URL& link, const std::string& cookieString);
};
