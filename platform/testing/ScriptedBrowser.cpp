/*
 * Plays the browser's side of a native messaging connection with a program under test. Test calls
 * write events to one descriptor, while a reading thread takes the program's messages from the
 * other, sorts them into lists by type and replies to requests from the window list. _mutex guards
 * the lists, the windows and the handler, and _sendMutex keeps frames from mixing when the test
 * and the reading thread both send. A message that arrives raises _generation and signals
 * _changed, which wakes waitFor().
 */
#include <testing/ScriptedBrowser.h>

#include <Foundation/UnixSocket.h>
#include <SafariServices/NativeMessaging.h>

#include <cerrno>
#include <chrono>
#include <sys/socket.h>
#include <unistd.h>

namespace platform::testing {

namespace {

bool writeBytes(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        // send() works only on sockets; a pipe reports ENOTSOCK and gets a plain write() instead.
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

ScriptedBrowser::ScriptedBrowser(int fromProgram, int toProgram) : _from(fromProgram), _to(toProgram) {
    _reader = std::thread([this] { read(); });
}

// The order matters: ending the input lets the program finish, the shutdown wakes a read blocked
// on a socket, and _from is closed only after the join because the thread still reads from it.
ScriptedBrowser::~ScriptedBrowser() {
    closeInput();
    // The reading thread ends when the program closes its end.
    ::shutdown(_from, SHUT_RD);
    if (_reader.joinable())
        _reader.join();
    ::close(_from);
}

void ScriptedBrowser::setWindows(std::vector<Window> windows) {
    std::lock_guard lock(_mutex);
    _windows = std::move(windows);
}

void ScriptedBrowser::setUnanswered(std::set<std::string> requests) {
    std::lock_guard lock(_mutex);
    _unanswered = std::move(requests);
}

void ScriptedBrowser::setDispatchHandler(std::function<void(const JSON&)> handler) {
    std::lock_guard lock(_mutex);
    _dispatchHandler = std::move(handler);
}

// Sends the bytes as they are, so a test can also send malformed frames; send() adds the framing.
void ScriptedBrowser::sendFrame(std::string_view bytes) {
    std::lock_guard lock(_sendMutex);
    writeBytes(_to, bytes);
}

void ScriptedBrowser::send(const JSON& message) {
    sendFrame(NativeMessaging::frame(NativeMessaging::text(message)));
}

void ScriptedBrowser::messageReceived(const std::string& name, std::int64_t tab,
                                      std::optional<JSON> userInfo) {
    JSON event = {{"type", "event"}, {"event", "messageReceived"}, {"name", name}, {"page", {{"tab", tab}}}};
    if (userInfo)
        event["userInfo"] = *userInfo;
    send(event);
}

void ScriptedBrowser::contextMenuItemSelected(const std::string& command, std::int64_t tab,
                                              std::optional<JSON> userInfo) {
    JSON event = {{"type", "event"},
                  {"event", "contextMenuItemSelected"},
                  {"command", command},
                  {"page", {{"tab", tab}}}};
    if (userInfo)
        event["userInfo"] = *userInfo;
    send(event);
}

void ScriptedBrowser::toolbarItemClicked(std::int64_t window) {
    send({{"type", "event"}, {"event", "toolbarItemClicked"}, {"window", {{"window", window}}}});
}

std::optional<JSON> ScriptedBrowser::validateContextMenuItem(const std::string& command, std::int64_t tab,
                                                             std::optional<JSON> userInfo) {
    JSON event = {{"type", "event"},
                  {"event", "validateContextMenuItem"},
                  {"command", command},
                  {"page", {{"tab", tab}}}};
    if (userInfo)
        event["userInfo"] = *userInfo;
    return validate(std::move(event));
}

std::optional<JSON> ScriptedBrowser::validateToolbarItem(std::int64_t window) {
    return validate({{"type", "event"}, {"event", "validateToolbarItem"}, {"window", {{"window", window}}}});
}

// Sends the event with a fresh id and waits until the reading thread has stored a validation with
// the same id, so an answer to an earlier call isn't taken for this one. Returns nothing when the
// wait runs out. Not for use in the dispatch handler: that runs on the reading thread, which
// couldn't receive the answer meanwhile.
std::optional<JSON> ScriptedBrowser::validate(JSON event) {
    std::int64_t id;
    {
        std::lock_guard lock(_mutex);
        id = _nextValidation++;
    }
    event["id"] = id;
    send(event);
    std::optional<JSON> answer;
    waitFor([&] {
        std::lock_guard lock(_mutex);
        for (const auto& validation : _validations)
            if (validation.value("id", std::int64_t{0}) == id)
                answer = validation;
        return answer.has_value();
    });
    return answer;
}

void ScriptedBrowser::closeInput() {
    std::lock_guard lock(_sendMutex);
    if (_inputClosed)
        return;
    _inputClosed = true;
    // With one socket for both directions only the writing half is shut, so the program sees the
    // end of its input while its output can still be read.
    if (_to == _from) {
        ::shutdown(_to, SHUT_WR);
    } else {
        ::close(_to);
        // Keeps a later sendFrame() from writing to a descriptor that has since taken the same
        // number.
        _to = -1;
    }
}

std::vector<JSON> ScriptedBrowser::dispatches() const {
    std::lock_guard lock(_mutex);
    return _dispatches;
}

std::vector<JSON> ScriptedBrowser::errors() const {
    std::lock_guard lock(_mutex);
    return _errors;
}

std::vector<JSON> ScriptedBrowser::requests() const {
    std::lock_guard lock(_mutex);
    return _requests;
}

bool ScriptedBrowser::outputEnded() const {
    std::lock_guard lock(_mutex);
    return _ended;
}

bool ScriptedBrowser::waitFor(const std::function<bool()>& condition, double seconds) const {
    using Clock = std::chrono::steady_clock;
    auto deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    std::unique_lock lock(_mutex);
    for (;;) {
        // The condition may read the browser's lists, so it runs without the lock.
        auto seen = _generation;
        // _generation was noted before unlocking, so a message that arrives during the check makes
        // it differ and the condition is tested again without a wait.
        lock.unlock();
        bool holds = condition();
        lock.lock();
        if (holds)
            return true;
        if (Clock::now() >= deadline)
            return false;
        // Woken by the program, or soon anyway for conditions on other state.
        if (_generation == seen)
            _changed.wait_until(lock, std::min(deadline, Clock::now() + std::chrono::milliseconds(20)));
    }
}

void ScriptedBrowser::read() {
    NativeMessaging::FrameReader reader(
        [this](char* buffer, std::size_t count) { return readFully(_from, buffer, count); });
    std::string frame;
    while (reader.next(frame) == NativeMessaging::FrameReader::Status::frame) {
        auto message = JSON::parse(frame, nullptr, false);
        // Text that doesn't parse gives a value that isn't an object, so its type is empty and it
        // ends up in _errors, as unknown types do.
        auto type = message.is_object() ? message.value("type", std::string()) : std::string();
        std::function<void(const JSON&)> dispatchHandler;
        {
            std::lock_guard lock(_mutex);
            if (type == "request")
                _requests.push_back(message);
            else if (type == "dispatch") {
                _dispatches.push_back(message);
                // Copied under the lock and called after it is released, so the handler can use
                // the accessors and setDispatchHandler() without a deadlock.
                dispatchHandler = _dispatchHandler;
            } else if (type == "validation")
                _validations.push_back(message);
            else
                _errors.push_back(message);
            ++_generation;
        }
        _changed.notify_all();
        if (type == "request")
            answer(message);
        if (dispatchHandler)
            dispatchHandler(message);
    }
    {
        std::lock_guard lock(_mutex);
        _ended = true;
        ++_generation;
    }
    _changed.notify_all();
}

// Takes no lock: the caller must hold _mutex for as long as it uses the results, since they point
// into _windows.
const ScriptedBrowser::Tab* ScriptedBrowser::tab(std::int64_t id, const Window** window) const {
    for (const auto& w : _windows)
        for (const auto& t : w.tabs)
            if (t.id == id) {
                if (window)
                    *window = &w;
                return &t;
            }
    return nullptr;
}

void ScriptedBrowser::answer(const JSON& request) {
    JSON reply = {{"type", "reply"}, {"id", request.value("id", std::int64_t{0})}};
    {
        std::lock_guard lock(_mutex);
        auto kind = request.value("request", std::string());
        // The request is already in _requests, so a test still sees it though no reply goes out.
        if (_unanswered.contains(kind))
            return;
        // For {"page": {"tab": 7}}, idOf("page", "tab") gives 7; a missing or non-object entry
        // gives -1, and so does a missing field.
        auto idOf = [&](const char* key, const char* field) {
            auto found = request.find(key);
            return found != request.end() && found->is_object() ? found->value(field, std::int64_t{-1})
                                                                : std::int64_t{-1};
        };
        const Window* window = nullptr;
        if (kind == "containingTab") {
            if (auto* t = tab(idOf("page", "tab")))
                reply["tab"] = {{"tab", t->id}};
        } else if (kind == "containingWindow") {
            if (tab(idOf("tab", "tab"), &window))
                reply["window"] = {{"window", window->id}};
        } else if (kind == "allTabs" || kind == "activeTab") {
            auto id = idOf("window", "window");
            for (const auto& w : _windows)
                if (w.id == id) {
                    if (kind == "allTabs") {
                        // Set before the loop, so a window without tabs answers with an empty
                        // array, while an unknown window leaves the key out.
                        reply["tabs"] = JSON::array();
                        for (const auto& t : w.tabs)
                            reply["tabs"].push_back({{"tab", t.id}});
                    } else if (w.activeTab < w.tabs.size()) {
                        reply["tab"] = {{"tab", w.tabs[w.activeTab].id}};
                    }
                }
        } else if (kind == "activePage") {
            if (auto* t = tab(idOf("tab", "tab")); t && t->hasPage)
                reply["page"] = {{"tab", t->id}, {"frame", 0}};
        } else if (kind == "properties") {
            if (auto* t = tab(idOf("page", "tab"), &window); t && t->hasPage) {
                JSON properties = {{"title", t->title}, {"usesPrivateBrowsing", false}};
                if (t->url)
                    properties["url"] = *t->url;
                reply["properties"] = properties;
            }
        }
    }
    // Sent after _mutex is released, so a write that blocks doesn't hold up the accessors. A
    // lookup that found nothing still gets its reply, with just the type and id.
    send(reply);
}

} // namespace platform::testing
