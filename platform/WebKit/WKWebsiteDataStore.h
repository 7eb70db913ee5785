#pragma once

#include <WebKit/WKHTTPCookieStore.h>

#include <memory>

// Where web views keep what sites store. There is one, persistent.
class WKWebsiteDataStore {
public:
    static const std::shared_ptr<WKWebsiteDataStore>& defaultDataStore();
    bool isPersistent() const { return true; }
    const std::shared_ptr<WKHTTPCookieStore>& httpCookieStore() const { return _httpCookieStore; }

private:
    std::shared_ptr<WKHTTPCookieStore> _httpCookieStore = std::make_shared<WKHTTPCookieStore>();
};
