#pragma once

#include <Foundation/JSON.h>
#include <SafariServices/NativeMessaging.h>
#include <SafariServices/SFSafariBrowser.h>
#include <SafariServices/SFSafariExtensionHandler.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace platform {

// The program a browser starts for the extension. It reads the browser's frames from
// `input` until the input ends, hands each event to a new handler on DispatchQueue::global()
// (several at once), sends requests, validation answers and error replies to `output`,
// and, once the input has ended, waits for the work under way before it returns.
//
// A frame that is no readable message gets one error reply and is otherwise ignored; a
// frame longer than NativeMessaging::maximumFrameSize gets an error reply and ends the
// reading, since the stream can no longer be followed. A request that the browser does
// not answer within `replyTimeout` seconds on the process's clock, or before the input
// ends, completes with nothing.
class NativeMessagingHost final : public SafariBrowser,
                                  public std::enable_shared_from_this<NativeMessagingHost> {
public:
    using HandlerFactory = std::function<std::shared_ptr<SFSafariExtensionHandler>()>;
    static constexpr double replyTimeout = 10;

    static std::shared_ptr<NativeMessagingHost> make(int input, int output, HandlerFactory factory);
    ~NativeMessagingHost() override;
    NativeMessagingHost(const NativeMessagingHost&) = delete;
    NativeMessagingHost& operator=(const NativeMessagingHost&) = delete;

    // Serves the browser: 0 once the input has ended, 1 when a frame was too long.
    int run();

    void request(const std::string& request, JSON arguments,
                 std::function<void(std::optional<JSON> reply)> reply) override;
    void send(JSON message) override;

    NativeMessagingHost(int input, int output, HandlerFactory factory);

private:
    using Completion = std::function<void(std::optional<JSON>)>;
    struct Pending {
        Completion completion;
        Date deadline;
    };

    void handle(const std::string& frame);
    void dispatch(NativeMessaging::Event event);
    void sendError(const std::string& description, std::optional<std::int64_t> id);
    // Runs the completion of request `id`, if it still waits.
    void complete(std::int64_t id, std::optional<JSON> reply);
    Completion take(std::int64_t id);
    void finish(Completion completion, std::optional<JSON> reply);
    void expireRequests();
    void beginWork();
    void endWork();

    int _input;
    int _output;
    HandlerFactory _factory;

    std::mutex _outputMutex;

    std::mutex _mutex;
    std::condition_variable _timerWake;
    std::condition_variable _idle;
    std::map<std::int64_t, Pending> _pending;
    std::int64_t _nextRequest = 1;
    long _work = 0;
    bool _inputEnded = false;
    bool _stopping = false;
    std::thread _timer;
};

} // namespace platform
