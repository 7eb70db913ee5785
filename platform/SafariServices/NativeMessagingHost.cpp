/*
 * Runs the program's side of the conversation with the browser. run() reads frames on the calling
 * thread; events go to a fresh handler on the global queue, and replies go to the request waiting
 * under their identifier. A timer thread ends requests whose deadline has passed. `_mutex` guards
 * the pending requests, the work count and the flags, while `_outputMutex` keeps outgoing frames
 * whole. Each event and each request counts as work until its handler or completion has run, and
 * run() returns only when that count is zero.
 */
#include <SafariServices/NativeMessagingHost.h>

#include <Foundation/Clock.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>
#include <Foundation/NSError.h>
#include <Foundation/UnixSocket.h>

#include <cerrno>
#include <fmt/format.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace platform {

namespace {

// Standard output is a pipe when a browser starts the program and a socket in tests.
bool writeFully(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // MSG_NOSIGNAL makes a closed socket an error result instead of a SIGPIPE. send() works on
        // sockets only, so for a pipe it fails with ENOTSOCK and write() takes over.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == ENOTSOCK)
            n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // Either call may accept only part of the bytes; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

std::shared_ptr<NativeMessagingHost> NativeMessagingHost::make(int input, int output,
                                                               HandlerFactory factory) {
    return std::make_shared<NativeMessagingHost>(input, output, std::move(factory));
}

NativeMessagingHost::NativeMessagingHost(int input, int output, HandlerFactory factory)
    : _input(input), _output(output), _factory(std::move(factory)) {
    _timer = std::thread([this] {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            // The earliest deadline is worked out again on each round, since requests come and go
            // while the lock is released. With none pending, the thread sleeps until it is
            // notified.
            auto deadline = Date::distantFuture();
            for (const auto& [id, pending] : _pending)
                deadline = std::min(deadline, pending.deadline);
            Clock::current()->waitUntil(_timerWake, lock, deadline);
            // expireRequests() locks `_mutex` itself, so it must be called without it.
            lock.unlock();
            expireRequests();
            lock.lock();
        }
    });
}

NativeMessagingHost::~NativeMessagingHost() {
    {
        // Set under the lock so the timer thread cannot miss it between testing the flag and
        // starting to wait.
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _timerWake.notify_all();
    if (_timer.joinable())
        _timer.join();
}

int NativeMessagingHost::run() {
    NativeMessaging::FrameReader reader(
        [this](char* buffer, std::size_t count) { return readFully(_input, buffer, count); });
    int status = 0;
    std::string frame;
    for (;;) {
        auto read = reader.next(frame);
        if (read == NativeMessaging::FrameReader::Status::ended)
            break;
        if (read == NativeMessaging::FrameReader::Status::tooLarge) {
            sendError(fmt::format("A message of {} bytes is longer than the {} bytes allowed; no further "
                                  "messages are read.",
                                  reader.announcedSize(), NativeMessaging::maximumFrameSize),
                      std::nullopt);
            // The oversized body is still in the stream and would be read as headers, so reading
            // ends here with exit status 1; an ordinary end of input gives 0.
            status = 1;
            break;
        }
        handle(frame);
    }
    // Whatever the browser has not answered yet it never will.
    std::map<std::int64_t, Pending> unanswered;
    {
        std::lock_guard lock(_mutex);
        // The flag and the swap share one lock. A concurrent request() is therefore either in the
        // swapped map or sees the flag and is refused; none can be left waiting.
        _inputEnded = true;
        unanswered.swap(_pending);
    }
    for (auto& [id, pending] : unanswered)
        finish(std::move(pending.completion), std::nullopt);
    std::unique_lock lock(_mutex);
    // Handlers and completions may still be running on the queue and writing their answers;
    // returning earlier could cut them off.
    _idle.wait(lock, [this] { return _work == 0; });
    return status;
}

void NativeMessagingHost::handle(const std::string& frame) {
    std::optional<std::int64_t> id;
    NativeMessaging::Incoming incoming;
    try {
        incoming = NativeMessaging::decode(frame, &id);
    } catch (const NSError& error) {
        NSLog("Refused a message from the browser: " + error.localizedDescription());
        // `id` was filled in by decode() if the message had a readable one, which lets the browser
        // match the error to its message.
        sendError(error.localizedDescription(), id);
        return;
    }
    if (auto* reply = std::get_if<NativeMessaging::Reply>(&incoming))
        complete(reply->id, std::move(reply->body));
    else
        dispatch(std::get<NativeMessaging::Event>(std::move(incoming)));
}

void NativeMessagingHost::dispatch(NativeMessaging::Event event) {
    // Counted before the block is queued, so run() cannot find the count at zero while an event
    // still waits its turn.
    beginWork();
    DispatchQueue::global().async([self = shared_from_this(), event = std::move(event)] {
        auto handler = self->_factory ? self->_factory() : nullptr;
        if (handler) {
            using Kind = NativeMessaging::EventKind;
            std::shared_ptr<SFSafariPage> page =
                event.page ? std::make_shared<SFSafariPage>(*event.page, self) : nullptr;
            std::shared_ptr<SFSafariWindow> window =
                event.window ? std::make_shared<SFSafariWindow>(*event.window, self) : nullptr;
            // The fallback 0 is never sent: only the validation cases use `id`, and decode()
            // refuses a validation without one.
            auto id = event.id.value_or(0);
            switch (event.kind) {
            case Kind::messageReceived:
                handler->messageReceivedWithName(event.name, page, event.userInfo);
                break;
            case Kind::contextMenuItemSelected:
                handler->contextMenuItemSelectedWithCommand(event.name, page, event.userInfo);
                break;
            case Kind::toolbarItemClicked:
                handler->toolbarItemClickedInWindow(window);
                break;
            case Kind::validateContextMenuItem:
                // The callback holds the host alive and may be called after this block has ended.
                // The shared once_flag lets only the first call send an answer, even when copies
                // of the callback are called from several threads.
                handler->validateContextMenuItemWithCommand(
                    event.name, page, event.userInfo,
                    [self, id, answered = std::make_shared<std::once_flag>()](
                        bool shouldHide, std::optional<std::string> text) {
                        std::call_once(*answered, [&] {
                            self->send({{"type", "validation"},
                                        {"id", id},
                                        {"hidden", shouldHide},
                                        {"text", text ? JSON(*text) : JSON(nullptr)}});
                        });
                    });
                break;
            case Kind::validateToolbarItem:
                handler->validateToolbarItemInWindow(
                    window, [self, id, answered = std::make_shared<std::once_flag>()](bool enabled,
                                                                                      std::string badgeText) {
                        std::call_once(*answered, [&] {
                            self->send({{"type", "validation"},
                                        {"id", id},
                                        {"enabled", enabled},
                                        {"badgeText", badgeText}});
                        });
                    });
                break;
            }
        }
        self->endWork();
    });
}

void NativeMessagingHost::request(const std::string& request, JSON arguments,
                                  std::function<void(std::optional<JSON>)> reply) {
    // Balanced by endWork() in finish(), which each request reaches once: through its reply, its
    // timeout, the end of input or the refusal below.
    beginWork();
    std::int64_t id = 0;
    {
        std::lock_guard lock(_mutex);
        if (!_inputEnded) {
            // Zero stands for "refused" below, so `_nextRequest` must not hand it out. The entry
            // is stored before the message is sent; otherwise a quick reply could find nothing
            // waiting.
            id = _nextRequest++;
            _pending[id] = Pending{std::move(reply), Date::now() + replyTimeout};
        }
    }
    if (id == 0) {
        finish(std::move(reply), std::nullopt);
        return;
    }
    // The new deadline may be earlier than the one the timer is sleeping towards.
    _timerWake.notify_all();
    // These three keys are written last and replace any the caller put in `arguments`.
    arguments["type"] = "request";
    arguments["id"] = id;
    arguments["request"] = request;
    send(std::move(arguments));
}

void NativeMessagingHost::send(JSON message) {
    auto bytes = NativeMessaging::frame(NativeMessaging::text(message));
    // Frames are sent from several threads; without the lock, the parts of two could mix and the
    // browser would lose the message boundaries.
    std::lock_guard lock(_outputMutex);
    writeFully(_output, bytes);
}

void NativeMessagingHost::sendError(const std::string& description, std::optional<std::int64_t> id) {
    JSON message = {{"type", "error"}, {"error", description}};
    if (id)
        message["id"] = *id;
    send(std::move(message));
}

// Removing the entry under the lock decides the race between a reply and the timeout: the first
// gets the completion, the other gets null and leaves it alone.
NativeMessagingHost::Completion NativeMessagingHost::take(std::int64_t id) {
    std::lock_guard lock(_mutex);
    auto found = _pending.find(id);
    if (found == _pending.end())
        return nullptr;
    auto completion = std::move(found->second.completion);
    _pending.erase(found);
    return completion;
}

// The completion runs on the global queue, so it does not hold up the reading thread or the timer
// and may itself call request(). The work ends only after it returns.
void NativeMessagingHost::finish(Completion completion, std::optional<JSON> reply) {
    DispatchQueue::global().async(
        [self = shared_from_this(), completion = std::move(completion), reply = std::move(reply)] {
            completion(reply);
            self->endWork();
        });
}

void NativeMessagingHost::complete(std::int64_t id, std::optional<JSON> reply) {
    // A late reply, a repeated one or an unknown identifier is only logged.
    if (auto completion = take(id))
        finish(std::move(completion), std::move(reply));
    else
        NSLog(fmt::format("Ignored an answer to request {}, which no longer waits", id));
}

void NativeMessagingHost::expireRequests() {
    std::vector<std::int64_t> expired;
    {
        std::lock_guard lock(_mutex);
        auto now = Date::now();
        for (const auto& [id, pending] : _pending)
            if (!(now < pending.deadline))
                expired.push_back(id);
    }
    // Taken after the lock is released, because take() locks again. A reply that arrives in
    // between wins, and take() then returns null for that identifier.
    for (auto id : expired)
        if (auto completion = take(id)) {
            NSLog(fmt::format("The browser did not answer request {} in time", id));
            finish(std::move(completion), std::nullopt);
        }
}

void NativeMessagingHost::beginWork() {
    std::lock_guard lock(_mutex);
    ++_work;
}

void NativeMessagingHost::endWork() {
    std::lock_guard lock(_mutex);
    if (--_work == 0)
        _idle.notify_all();
}

} // namespace platform
