#pragma once

#include <Foundation/HTTPCookie.h>

#include <functional>
#include <vector>

// The cookies of the web views: one store for all of them, which their loads read and
// write, kept in a file under the data root (mode 0600). Completions run on the main
// thread.
class WKHTTPCookieStore {
public:
    void getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion);
    // A cookie whose name, value, domain or path holds a tab or line break is not stored.
    void setCookie(const HTTPCookie& cookie, std::function<void()> completion = {});
    // Removes the cookie of that name, domain and path.
    void deleteCookie(const HTTPCookie& cookie, std::function<void()> completion = {});
};
