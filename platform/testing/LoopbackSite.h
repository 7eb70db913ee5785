#pragma once

#include <Foundation/URL.h>
#include <Foundation/URLRequest.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::testing {

// A web site on 127.0.0.1, on a port the system picks, for tests of what loads pages and
// files: each path answers as set (a body or a large generated file, a status, headers
// such as Set-Cookie or Location, a delay, an answer held until released). Ranges are
// honoured where asked for; every request is recorded and the bytes of each path's bodies
// counted as the server hands them to a small send buffer, so that a reader that stops
// early is seen to stop.
class LoopbackSite {
public:
    struct Answer {
        int status = 200;
        std::string contentType = "text/html";
        std::string body;
        // A generated body of this size in place of `body` (a large video, say).
        std::optional<std::size_t> generatedSize;
        HTTPHeaderFields headers;
        double delay = 0;  // seconds of real time before the answer
        bool held = false; // not answered until release() or the site ends
        bool honoursRanges = true;
    };
    struct Request {
        std::string path; // with its query
        HTTPHeaderFields headers;
        std::optional<std::string> header(std::string_view name) const;
    };

    LoopbackSite();
    ~LoopbackSite();
    LoopbackSite(const LoopbackSite&) = delete;
    LoopbackSite& operator=(const LoopbackSite&) = delete;

    // Paths without an answer get 404.
    void serve(const std::string& path, Answer answer);
    void serve(const std::string& path, std::string contentType, std::string body);
    // Answers the held requests of the path, and those to come.
    void release(const std::string& path);

    URL url(std::string_view path) const;
    int port() const;
    std::vector<Request> requests() const;
    // The requests of one path, its query included.
    std::vector<Request> requests(std::string_view path) const;
    // The body bytes sent for the answer served at a path.
    std::uint64_t bytesSent(std::string_view path) const;
    std::uint64_t bytesSent() const;
    // The most requests that were being answered at once (their delays and holds included).
    int mostConcurrentAnswers() const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

// A loopback port that refuses connections: bound, so that nothing else takes it, but
// not listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return _port; }

private:
    int _socket = -1;
    int _port = 0;
};

} // namespace platform::testing
