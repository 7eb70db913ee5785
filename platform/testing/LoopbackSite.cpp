/*
 * Runs an HTTP server on the loopback address that gives the answers a test registers and records
 * what was asked and sent. The constructor binds a port and starts the server thread; requests
 * then reach State::handle(), which picks an answer, may hold or delay it, and sets up how the
 * body is written. Server threads and the test share State, whose mutex guards the answers,
 * releases and counters. The destructor wakes held requests before it joins the server thread.
 */
#include <testing/LoopbackSite.h>

#include <Foundation/URLRequest.h>

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fmt/format.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace platform::testing {

namespace {

// The most one write hands over, and so the step by which the byte counts grow.
constexpr std::size_t chunkSize = 16 * 1024;
// Small buffers of the server's sockets, so that what is counted as sent has nearly
// reached the reader.
constexpr int sendBufferSize = 32 * 1024;

char generatedByte(std::size_t offset) {
    // Depends on the offset alone, so a range holds the same bytes as that part of the whole body,
    // and a reader can check it without a stored copy. Offset 1 gives 2654435761 >> 13 = 324027,
    // whose low byte is 187.
    return static_cast<char>((offset * 2654435761u) >> 13);
}

} // namespace

struct LoopbackSite::State {
    httplib::Server server;
    std::thread thread;
    int port = 0;
    mutable std::mutex mutex;
    std::condition_variable releasedOrStopped;
    bool stopping = false;
    std::map<std::string, Answer> answers;
    std::map<std::string, bool> released;
    std::vector<Request> requests;
    std::map<std::string, std::uint64_t> bytes;
    int answering = 0, mostAnswering = 0;

    void count(const std::string& path, std::size_t n) {
        std::lock_guard lock(mutex);
        bytes[path] += n;
    }

    void handle(const httplib::Request& request, httplib::Response& response) {
        {
            std::lock_guard lock(mutex);
            // Raised on entry, so held and delayed requests count as being answered. The library
            // writes the body after handle() returns, so that transfer is not counted.
            mostAnswering = std::max(mostAnswering, ++answering);
        }
        // Lowers the count on every way out of handle(). Its destructor takes the mutex, so it
        // must run after the block's own lock is released, which the inner scope ensures.
        struct Done {
            State& state;
            ~Done() {
                std::lock_guard lock(state.mutex);
                --state.answering;
            }
        } done{*this};
        std::string target = request.target.empty() ? request.path : request.target;
        std::string path;
        Answer answer;
        {
            std::unique_lock lock(mutex);
            Request recorded{target, {}};
            for (auto& [name, value] : request.headers)
                recorded.headers.emplace_back(name, value);
            // Recorded before the lookup and before any hold, so a test can see requests that get
            // a 404 or are still waiting.
            requests.push_back(std::move(recorded));
            // The full target with its query is tried first, then the path alone: /a?x=1 falls
            // back to the answer for /a.
            auto it = answers.find(target);
            if (it == answers.end())
                it = answers.find(request.path);
            if (it == answers.end()) {
                response.status = 404;
                response.set_content("Not found", "text/plain");
                return;
            }
            // The registered key, not the target, is what release() and the byte counts go by. If
            // /a answers /a?x=1, the bytes are counted under /a.
            path = it->first;
            // Copied, because the answer is used after the lock is gone and serve() may replace
            // the entry meanwhile.
            answer = it->second;
            // The wait gives up the mutex, so other requests go on. A release is remembered: one
            // made earlier lets this request straight through, and later requests for the path do
            // not wait either.
            if (answer.held)
                releasedOrStopped.wait(lock, [&] { return stopping || released[path]; });
            if (stopping)
                return;
        }
        if (answer.delay > 0)
            std::this_thread::sleep_for(std::chrono::duration<double>(answer.delay));
        // Left unset, a 200 becomes 206 for a range.
        if (answer.status != 200 || !answer.honoursRanges)
            response.status = answer.status;
        for (auto& [name, value] : answer.headers)
            response.headers.emplace(name, value);
        // A generated size takes precedence over the body. The size is read before the body is
        // moved away on the next line.
        auto size = answer.generatedSize.value_or(answer.body.size());
        // Shared with the writer below, which the library calls after handle() has returned and
        // its locals are gone.
        auto body = std::make_shared<std::string>(std::move(answer.body));
        bool generated = answer.generatedSize.has_value();
        // Sends one chunk from the offset given; the library calls again with a later offset until
        // all is sent.
        auto write = [this, path, body, generated](std::size_t offset, std::size_t length,
                                                   httplib::DataSink& sink) {
            std::size_t n = std::min(length, chunkSize);
            std::string chunk;
            if (generated) {
                chunk.resize(n);
                for (std::size_t i = 0; i < n; ++i)
                    chunk[i] = generatedByte(offset + i);
            } else {
                chunk = body->substr(offset, n);
            }
            // Fails when the reader has gone. Returning false ends the transfer, and the chunk is
            // not counted.
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            count(path, chunk.size());
            return true;
        };
        if (size == 0) {
            response.set_content("", answer.contentType);
        } else if (answer.honoursRanges) {
            // With the size known, the library can pick out the ranges asked for and call the
            // writer with their offsets.
            response.set_content_provider(size, answer.contentType, write);
        } else {
            // Sent in chunks without a total length, so the end has to be signalled by hand.
            response.set_chunked_content_provider(answer.contentType,
                                                  [write, size](std::size_t offset, httplib::DataSink& sink) {
                                                      if (!write(offset, size - offset, sink))
                                                          return false;
                                                      // True for the last chunk. With 40000 bytes the
                                                      // offsets are 0, 16384 and 32768, and 32768 + 7232
                                                      // reaches the size.
                                                      if (offset + std::min(size - offset, chunkSize) >= size)
                                                          sink.done();
                                                      return true;
                                                  });
        }
    }
};

std::optional<std::string> LoopbackSite::Request::header(std::string_view name) const {
    return platform::headerValue(headers, name);
}

LoopbackSite::LoopbackSite() : _state(std::make_shared<State>()) {
    // The server's handlers capture this plain pointer. A shared one would make State own itself
    // through its server and never be freed.
    auto* state = _state.get();
    state->server.set_socket_options([](socket_t socket) {
        int yes = 1;
        ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDBUF, &sendBufferSize, sizeof sendBufferSize);
        // Headers and body go out in two writes; without this the second waits for an ACK.
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
    });
    state->server.set_keep_alive_max_count(1000);
    // Idle connections end soon, so that the site stops soon after its last answer.
    state->server.set_keep_alive_timeout(1);
    state->server.Get(R"(/.*)",
                      [state](const httplib::Request& q, httplib::Response& r) { state->handle(q, r); });
    // Binding happens here and not on the thread, so the port is known before the constructor
    // returns.
    state->port = state->server.bind_to_any_port("127.0.0.1");
    state->thread = std::thread([state] { state->server.listen_after_bind(); });
    // Waits for the server to run, so that requests are served and stop() takes effect as soon as
    // the object exists.
    while (!state->server.is_running())
        std::this_thread::yield();
}

LoopbackSite::~LoopbackSite() {
    {
        std::lock_guard lock(_state->mutex);
        _state->stopping = true;
    }
    // Held handlers must wake first. They occupy server threads, and the join below would wait for
    // them forever.
    _state->releasedOrStopped.notify_all();
    _state->server.stop();
    if (_state->thread.joinable())
        _state->thread.join();
}

void LoopbackSite::serve(const std::string& path, Answer answer) {
    std::lock_guard lock(_state->mutex);
    _state->answers[path] = std::move(answer);
}

void LoopbackSite::serve(const std::string& path, std::string contentType, std::string body) {
    Answer answer;
    answer.contentType = std::move(contentType);
    answer.body = std::move(body);
    serve(path, std::move(answer));
}

void LoopbackSite::release(const std::string& path) {
    {
        std::lock_guard lock(_state->mutex);
        // Set under the mutex, so a handler between checking the flag and falling asleep cannot
        // miss the notification.
        _state->released[path] = true;
    }
    _state->releasedOrStopped.notify_all();
}

URL LoopbackSite::url(std::string_view path) const {
    // The path follows the port directly, so it has to start with a slash, and the result must
    // parse as a URL.
    return *URL::fromString(fmt::format("http://127.0.0.1:{}{}", _state->port, path));
}

int LoopbackSite::port() const {
    return _state->port;
}

std::vector<LoopbackSite::Request> LoopbackSite::requests() const {
    std::lock_guard lock(_state->mutex);
    return _state->requests;
}

std::vector<LoopbackSite::Request> LoopbackSite::requests(std::string_view path) const {
    std::vector<Request> matching;
    // Works on a copy taken under the lock by the other overload. Requests are recorded by full
    // target, so /a does not match /a?x=1.
    for (auto& request : requests())
        if (request.path == path)
            matching.push_back(request);
    return matching;
}

std::uint64_t LoopbackSite::bytesSent(std::string_view path) const {
    std::lock_guard lock(_state->mutex);
    // Looks up the key given to serve(); one that has sent nothing counts as 0.
    auto it = _state->bytes.find(std::string(path));
    return it == _state->bytes.end() ? 0 : it->second;
}

int LoopbackSite::mostConcurrentAnswers() const {
    std::lock_guard lock(_state->mutex);
    return _state->mostAnswering;
}

std::uint64_t LoopbackSite::bytesSent() const {
    std::lock_guard lock(_state->mutex);
    std::uint64_t total = 0;
    for (auto& [path, n] : _state->bytes)
        total += n;
    return total;
}

// Binds a loopback port without ever listening on it, so connections are refused while the open
// socket keeps others from taking the port. The address leaves the port at 0, which lets the
// system choose, and getsockname then tells which one it was.
RefusingPort::RefusingPort() : _socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(_socket, reinterpret_cast<sockaddr*>(&address), &length);
    _port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(_socket);
}

} // namespace platform::testing
