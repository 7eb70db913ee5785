/*
 * Passes cookie reads and changes to the shared network session and answers on the main queue. All
 * of them go through one serial queue, so a read queued after a change sees its result.
 */
#include <WebKit/WKWebsiteDataStore.h>

#include <Foundation/DispatchQueue.h>
#include <WebKit/WebNetworkSession.h>

namespace {

// The store's work runs in order, off the main thread: each change is written to disk.
DispatchQueue& cookieQueue() {
    // The queue is made at first use and never destroyed, so no static destructor can take it away
    // at exit.
    static auto* queue = new std::shared_ptr<DispatchQueue>(DispatchQueue::makeSerial("WKHTTPCookieStore"));
    return **queue;
}

} // namespace

const std::shared_ptr<WKWebsiteDataStore>& WKWebsiteDataStore::defaultDataStore() {
    static const auto* store =
        new std::shared_ptr<WKWebsiteDataStore>(std::make_shared<WKWebsiteDataStore>());
    return *store;
}

void WKHTTPCookieStore::getAllCookies(std::function<void(std::vector<HTTPCookie>)> completion) {
    cookieQueue().async([completion = std::move(completion)] {
        auto cookies = platform::WebNetworkSession::shared().cookies();
        DispatchQueue::main().async([completion, cookies = std::move(cookies)] {
            if (completion)
                completion(cookies);
        });
    });
}

void WKHTTPCookieStore::setCookie(const HTTPCookie& cookie, std::function<void()> completion) {
    // The cookie is captured by value, because the caller's reference may be gone when the block
    // runs.
    cookieQueue().async([cookie, completion = std::move(completion)] {
        platform::WebNetworkSession::shared().setCookie(cookie);
        // This tells that the attempt is over, not that the cookie was kept: the session drops one
        // that it cannot write as a line.
        if (completion)
            DispatchQueue::main().async(completion);
    });
}

void WKHTTPCookieStore::deleteCookie(const HTTPCookie& cookie, std::function<void()> completion) {
    cookieQueue().async([cookie, completion = std::move(completion)] {
        platform::WebNetworkSession::shared().deleteCookie(cookie);
        if (completion)
            DispatchQueue::main().async(completion);
    });
}
