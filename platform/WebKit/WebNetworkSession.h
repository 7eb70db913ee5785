#pragma once

#include <Foundation/HTTPCookie.h>
#include <Foundation/HTTPURLResponse.h>
#include <Foundation/NSError.h>
#include <Foundation/URLRequest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The network side of every web view of the process: one libcurl multi handle on a
// thread of its own (at most six connections a host), one share handle for cookies, DNS
// and TLS sessions, and one cookie store kept in a file under the data root. Loads are
// http and https only, TLS verified, redirects followed up to ten times to http or https.
// Thread-safe.
class WebNetworkSession {
public:
    // How much of an answer's body is read.
    enum class BodyPolicy { whole, firstBytes };

    struct Request {
        URL url;
        std::string userAgent;
        std::optional<URL> referrer;
        std::string accept = "*/*";
        // Asks "Range: bytes=0-", as a media element asks for a file's metadata.
        bool asksRange = false;
        // Asked on the session's thread when the final answer's headers are in.
        std::function<BodyPolicy(const HTTPURLResponse&)> bodyPolicy;
        std::size_t maximumBodySize = 16 * 1024 * 1024; // a longer body is cut there
        std::size_t firstBytes = 64 * 1024;
    };

    struct Result {
        URLRequest request; // as sent for the first hop
        std::optional<HTTPURLResponse> response;
        std::string body;
        bool isWhole = false;   // the body was read to its end
        bool truncated = false; // cut at maximumBodySize
        std::uint64_t bytesReceived = 0;
        std::optional<NSError> error;
    };

    // Each is called on the session's thread, in this order, none after the group was
    // cancelled.
    struct Callbacks {
        std::function<void(const HTTPURLResponse& response, const URL& to)> redirected;
        std::function<void(const HTTPURLResponse& response)> responded;
        std::function<void(Result result)> completed;
    };

    // All the loads of one page; cancelling it ends them.
    using Group = std::uint64_t;

    static WebNetworkSession& shared();
    static Group makeGroup();

    void start(Group group, Request request, Callbacks callbacks);
    void cancel(Group group);

    // The cookie store. Changes reach the file at once; what loads set reaches it soon
    // after (and before the process ends). Session cookies are never written.
    std::vector<HTTPCookie> cookies();
    void setCookie(const HTTPCookie& cookie);
    void deleteCookie(const HTTPCookie& cookie);
    static std::string cookieFilePath();

    // "scheme://host[:port]" of an http or https URL, read from its text alone: it is
    // asked for every request, and a parse of the whole URL costs more than the load's
    // other bookkeeping.
    static std::string origin(const URL& url);

    // The line libcurl's cookie engine reads and writes for a cookie, and back.
    static std::string cookieLine(const HTTPCookie& cookie);
    static std::optional<HTTPCookie> cookieFromLine(const std::string& line);

    WebNetworkSession(const WebNetworkSession&) = delete;
    WebNetworkSession& operator=(const WebNetworkSession&) = delete;

private:
    WebNetworkSession();
    ~WebNetworkSession();
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace platform
