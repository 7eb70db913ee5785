/*
 * Runs an integration's code in a separate runner process and turns the way it ends into one
 * Outcome. Each run has its own Session, which spawns the runner, sends a start frame with the
 * code and the page, and then polls for frames. Log frames go to the main queue, fetch frames are
 * carried out here and answered with a new frame, and link, nothing and failure frames end the
 * run. Deadlines and counters bound the whole, and cancel() sets a flag and wakes the poll.
 */
#include <TavroCore/CustomIntegrationSandbox.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/JSON.h>
#include <Foundation/MainThread.h>
#include <Foundation/StringEncoding.h>
#include <QXCore/QXAssert.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/URL+QXRedaction.h>
#include <TavroCore/HTML5MediaPage.h>
#include <TavroCore/QXByteCount.h>
#include <TavroCore/QXChildProcess.h>
#include <TavroCore/QXCookies.h>
#include <TavroCore/QXHTTPFetch.h>
#include <TavroCore/QXNetworkAddress.h>
#include <TavroCore/runner/CustomIntegrationFrames.h>

#include <fmt/format.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <pthread.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
using Frame = CustomIntegrationFrame;
using Kind = Frame::Kind;
using Failure = CustomIntegrationSandbox::Failure;
using Outcome = CustomIntegrationSandbox::Outcome;

// How long past its script time the runner has to say so itself before it is killed.
constexpr double scriptTimeGrace = 0.25;

double secondsBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

Clock::time_point after(Clock::time_point t, double seconds) {
    return t + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}

// The format drops trailing zeros: 30.0 reads "30 seconds" and 0.5 reads "0.5 seconds".
std::string secondsText(double seconds) {
    return seconds == 1 ? Localized("1 second") : Localized("%@ seconds", fmt::format("{:g}", seconds));
}

// A link in an error: whole enough to recognise, short enough to show.
std::string shown(std::string text) {
    if (text.size() > 200) {
        text.resize(200);
        // The cut at 200 bytes can split a character. If a three-byte one starts at byte 198, its
        // two remaining bytes are dropped and 198 are kept.
        while (!text.empty() && !platform::isValidUTF8(text))
            text.pop_back();
        text += "…";
    }
    return text;
}

std::string wellFormed(const std::string& text) {
    return platform::isValidUTF8(text) ? text : HTML5MediaPage::decodedText(text, "utf-8");
}

// Only a cancellation gets the cancelled error type; every other failure counts as a failed
// extraction. The outcome never carries a result.
Outcome ended(Failure failure, std::string text) {
    auto type =
        failure == Failure::cancelled ? QXError::ErrorType::cancelled : QXError::ErrorType::extractionFailed;
    return Outcome{std::nullopt, failure, QXError{type, std::move(text)}};
}

std::string startFrame(const std::string& code, const CustomIntegrationSandbox::Page& page) {
    JSON resources = JSON::array();
    for (const auto& r : page.resources)
        resources.push_back({{"url", r.url}, {"type", r.type}, {"status", r.status}, {"size", r.size}});
    // The fields are told apart by position: code, link, title, HTML, resources. The replace
    // handler puts a substitute character where a resource's text is not valid UTF-8; the default
    // one would throw.
    return Frame{Kind::start,
                 {wellFormed(code), page.url.absoluteString(), wellFormed(page.title), wellFormed(page.html),
                  resources.dump(-1, ' ', false, JSON::error_handler_t::replace)}}
        .encoded();
}

// The page may reach private and local addresses only when it lies on one itself.
bool pageIsPrivate(const CustomIntegrationSandbox::Page& page) {
    // A known address decides before the host name does, since a public-looking name can stand for
    // a private machine.
    if (page.address)
        if (auto isPublic = QXNetworkAddress::isPublic(*page.address))
            return !*isPublic;
    auto host = page.url.host().value_or("");
    // Host names ignore case, so "App.LocalHost" has to match ".localhost". The cast is needed
    // because tolower is undefined for negative characters.
    for (auto& c : host)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (host == "localhost" || host.ends_with(".localhost"))
        return true;
    // A host without a verdict counts as public. That is the stricter choice, because fetches for
    // a public page are limited to public addresses.
    auto isPublic = QXNetworkAddress::isPublic(host);
    return isPublic && !*isPublic;
}

// Writes what the pipe takes now, without the SIGPIPE that a runner which has gone raises.
ssize_t writeQuietly(int fd, const char* data, std::size_t size) {
    // SIGPIPE goes to the thread that writes, so blocking it here is enough. A signal raised by
    // this write stays pending and is taken off before the old mask returns; otherwise it would be
    // delivered at that moment.
    sigset_t pipe, previous, pending;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigpending(&pending);
    // A SIGPIPE that was already pending belongs to someone else and must be left in place.
    bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &previous);
    ssize_t n = ::write(fd, data, size);
    // The signal calls below may change errno, and the caller tells a full pipe from a broken one
    // by it.
    int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        timespec zero{};
        while (::sigtimedwait(&pipe, nullptr, &zero) < 0 && errno == EINTR) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    errno = error;
    return n;
}

bool isWebLink(const URL& url) {
    return url.scheme() == "http" || url.scheme() == "https";
}

} // namespace

// One run: the runner's process, its pipes, and what the code has used so far.
class CustomIntegrationSandbox::Session {
public:
    // The session keeps references to the sandbox, its limits and the page, so all of them must
    // outlive it.
    Session(CustomIntegrationSandbox& sandbox, const Page& page)
        : _sandbox(sandbox), _limits(sandbox._limits), _page(page), _pageIsPrivate(pageIsPrivate(page)) {}
    // Every way out of run() passes here, so no runner or pipe outlives its session.
    ~Session() { stop(); }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    Outcome run(const std::string& code);

private:
    // Gives the text of the error, or nothing on success.
    std::optional<std::string> spawn();
    void stop();
    std::optional<Outcome> pastDeadline() const;
    // Nothing means that the run goes on; an outcome ends it. The same holds for pastDeadline()
    // and fetch().
    std::optional<Outcome> handle(const Frame& frame);
    std::optional<Outcome> fetch(const std::string& text);
    Outcome result(const std::string& text, std::optional<std::string> title) const;
    Outcome failure(const std::string& reason, const std::string& message) const;
    Outcome runnerEnded();
    Outcome limitEnded(Failure failure) const;

    CustomIntegrationSandbox& _sandbox;
    const Limits& _limits;
    const Page& _page;
    bool _pageIsPrivate;
    pid_t _pid = 0;
    // Once reaped, the process number may be given to another process, so it must not be signalled
    // or waited for again.
    bool _reaped = false;
    int _status = 0;
    int _toRunner = -1;
    int _fromRunner = -1;
    CustomIntegrationFrameReader _reader{Frame::maximumRunnerFrameLength};
    // The frame being written to the runner. The first _sent bytes of it have gone out, and when
    // _sent equals its size nothing is waiting.
    std::string _outgoing;
    std::size_t _sent = 0;
    // The run deadline stays fixed, while the script deadline moves on by the time spent on each
    // answered fetch.
    Clock::time_point _runDeadline;
    Clock::time_point _scriptDeadline;
    int _fetches = 0;
    int _logLines = 0;
};

std::optional<std::string> CustomIntegrationSandbox::Session::spawn() {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return std::strerror(errno);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        // Saved because the two closes may overwrite errno.
        int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        return std::strerror(error);
    }
    // The child's ends, moved above the numbers they take in the child, so that no dup2 of
    // the spawn overwrites the other.
    int childIn = ::fcntl(in[0], F_DUPFD_CLOEXEC, 10);
    int childOut = ::fcntl(out[1], F_DUPFD_CLOEXEC, 10);
    ::close(in[0]);
    ::close(out[1]);
    // Stored before the check below, so that stop() closes them even when the spawn is given up.
    _toRunner = in[1];
    _fromRunner = out[0];
    if (childIn < 0 || childOut < 0) {
        if (childIn >= 0)
            ::close(childIn);
        if (childOut >= 0)
            ::close(childOut);
        return std::string("no descriptors left");
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
    // The duplicates made by dup2 lose the close-on-exec mark, so these two stay open in the
    // runner.
    posix_spawn_file_actions_adddup2(&actions, childIn, Frame::runnerInput);
    posix_spawn_file_actions_adddup2(&actions, childOut, Frame::runnerOutput);
    // Closes everything above the output descriptor, so the input one has to have the lower
    // number.
    posix_spawn_file_actions_addclosefrom_np(&actions, Frame::runnerOutput + 1);
    posix_spawnattr_t attributes;
    QXChildProcess::initializeSpawnAttributes(attributes, false);

    // The argument list points into these strings, so they must live until the spawn returns. The
    // runner gets the heap in bytes, the script time in milliseconds (1.5 seconds becomes "1500")
    // and the log line limit in bytes.
    auto heap = std::to_string(_limits.heapBytes);
    auto scriptMilliseconds = std::to_string(static_cast<long long>(_limits.scriptSeconds * 1000));
    auto logLine = std::to_string(_limits.logLineBytes);
    std::string path = _sandbox._runnerPath;
    char* argv[] = {path.data(), heap.data(), scriptMilliseconds.data(), logLine.data(), nullptr};
    // The runner starts with an empty environment and inherits no variable of the application.
    char* environment[] = {nullptr};
    int rc = ::posix_spawn(&_pid, path.c_str(), &actions, &attributes, argv, environment);
    // Releases what only the spawn needed, along with the engine's copies of the runner's pipe
    // ends. While a copy of the output end stayed open, reading would never report that the runner
    // had gone.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(childIn);
    ::close(childOut);
    // posix_spawn returns its error instead of setting errno. The process number is unspecified
    // after a failure, so it goes back to 0 and stop() leaves it alone.
    if (rc != 0) {
        _pid = 0;
        return std::strerror(rc);
    }
    ::fcntl(_toRunner, F_SETFL, O_NONBLOCK);
    ::fcntl(_fromRunner, F_SETFL, O_NONBLOCK);
    // Both pipe ends are non-blocking by now, so a full or empty pipe cannot hold the loop past a
    // deadline.
    return std::nullopt;
}

// Kills the runner if it still runs, and reaps it.
void CustomIntegrationSandbox::Session::stop() {
    // The kill comes before the blocking wait, which would otherwise last as long as the runner
    // does. A second call finds the process reaped and the descriptors at -1, and does nothing.
    if (_pid > 0 && !_reaped) {
        ::kill(_pid, SIGKILL);
        while (::waitpid(_pid, &_status, 0) < 0 && errno == EINTR) {
        }
        _reaped = true;
    }
    for (int* fd : {&_toRunner, &_fromRunner})
        if (*fd >= 0) {
            ::close(*fd);
            *fd = -1;
        }
}

// Builds the message for failures that need no more than a limit's value. Those that quote a link,
// a message or a system error call ended() themselves.
Outcome CustomIntegrationSandbox::Session::limitEnded(Failure failure) const {
    switch (failure) {
    case Failure::heap:
        return ended(failure, Localized("The integration's code needed more than %@ of memory.",
                                        QXFormattedByteCount(static_cast<std::int64_t>(_limits.heapBytes))));
    case Failure::scriptTime:
        return ended(failure, Localized("The integration's code ran for more than %@.",
                                        secondsText(_limits.scriptSeconds)));
    case Failure::runTime:
        return ended(failure, Localized("The integration's code did not finish within %@.",
                                        secondsText(_limits.runSeconds)));
    case Failure::fetchCount:
        return ended(failure,
                     Localized("The integration's code fetched more than %li times.", _limits.fetchCount));
    case Failure::fetchSize:
        return ended(failure, Localized("An answer to the integration's code was larger than %@.",
                                        QXFormattedByteCount(static_cast<std::int64_t>(_limits.fetchBytes))));
    case Failure::fetchTime:
        return ended(failure, Localized("A fetch of the integration's code took longer than %@.",
                                        secondsText(_limits.fetchSeconds)));
    case Failure::logLineCount:
        return ended(failure,
                     Localized("The integration's code logged more than %li lines.", _limits.logLineCount));
    case Failure::logLineSize:
        return ended(failure,
                     Localized("The integration's code logged a line longer than %@.",
                               QXFormattedByteCount(static_cast<std::int64_t>(_limits.logLineBytes))));
    case Failure::pageTooLarge:
        return ended(failure, Localized("The page is too large for the integration's code."));
    case Failure::malformedMessage:
        return ended(failure, Localized("The integration's code runner sent a malformed message."));
    case Failure::cancelled:
        return ended(failure, Localized("The download was cancelled."));
    default:
        return ended(failure, Localized("The integration's code could not be run."));
    }
}

std::optional<Outcome> CustomIntegrationSandbox::Session::pastDeadline() const {
    // The order settles ties: a cancellation hides a passed deadline, and the run deadline hides
    // the script's.
    if (_sandbox._cancelled)
        return limitEnded(Failure::cancelled);
    auto now = Clock::now();
    if (now >= _runDeadline)
        return limitEnded(Failure::runTime);
    if (now >= _scriptDeadline)
        return limitEnded(Failure::scriptTime);
    return std::nullopt;
}

Outcome CustomIntegrationSandbox::Session::run(const std::string& code) {
    // A cancel() that came before the run counts too, and then no process is started.
    if (_sandbox._cancelled)
        return limitEnded(Failure::cancelled);
    _outgoing = startFrame(code, _page);
    // Compares the encoded size less 4 bytes, so an encoding of exactly the limit plus 4 still
    // passes. A page that is too large is turned away before the spawn.
    if (_outgoing.size() - 4 > Frame::maximumEngineFrameLength)
        return limitEnded(Failure::pageTooLarge);
    // Taken before the spawn, so starting the runner uses up time of both limits.
    auto start = Clock::now();
    if (auto error = spawn())
        return ended(Failure::runnerFailed, Localized("The integration's code could not be run: %@", *error));
    _runDeadline = after(start, _limits.runSeconds);
    // With a script limit of 2 seconds the engine steps in after 2.25, which leaves the runner
    // time to report the overrun itself.
    _scriptDeadline = after(start, _limits.scriptSeconds + scriptTimeGrace);

    for (;;) {
        if (auto ending = pastDeadline())
            return *ending;
        // poll skips an entry whose descriptor is -1. Without that, an idle pipe with room in it
        // would be ready at once each time and the loop would spin. A wake descriptor that could
        // not be created is skipped the same way.
        bool writing = _sent < _outgoing.size();
        pollfd fds[3] = {{_fromRunner, POLLIN, 0},
                         {_sandbox._wakeDescriptor, POLLIN, 0},
                         {writing ? _toRunner : -1, POLLOUT, 0}};
        auto until = std::min(_runDeadline, _scriptDeadline);
        // Rounded up, plus one millisecond, so that the wait ends after the deadline and not just
        // short of it: 0.2 ms left gives 2 ms.
        int timeout =
            static_cast<int>(std::ceil(std::max(0.0, secondsBetween(Clock::now(), until)) * 1000)) + 1;
        int ready = ::poll(fds, 3, timeout);
        if (ready < 0 && errno != EINTR)
            return ended(Failure::runnerFailed, Localized("The integration's code could not be run: %@",
                                                          std::string(std::strerror(errno))));
        // A timeout or an interrupted wait leads back to pastDeadline(), which decides. So does a
        // wake by cancel(): its descriptor is not examined below, since the flag tells enough.
        if (ready <= 0)
            continue;
        // Any event counts, errors included, so that a broken pipe reaches the write and shows up
        // there. A partial write moves _sent on and the rest follows in a later round; a full pipe
        // changes nothing.
        if (writing && fds[2].revents != 0) {
            ssize_t n = writeQuietly(_toRunner, _outgoing.data() + _sent, _outgoing.size() - _sent);
            if (n > 0)
                _sent += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                _sent = _outgoing.size(); // gone: what it said before going is still to be read
        }
        // A hangup also leads here. The read returns 0 only when the pipe is drained, so frames
        // sent just before the runner ended are still handled.
        if (fds[0].revents != 0) {
            char buffer[64 * 1024];
            ssize_t n = ::read(_fromRunner, buffer, sizeof buffer);
            if (n == 0)
                return runnerEnded();
            if (n < 0) {
                if (errno == EAGAIN || errno == EINTR)
                    continue;
                return runnerEnded();
            }
            // One read may bring part of a frame or several; the reader keeps an unfinished one
            // for the next round.
            _reader.append(std::string_view(buffer, static_cast<std::size_t>(n)));
            while (auto frame = _reader.next())
                if (auto ending = handle(*frame))
                    return *ending;
            // Asked only after next() has no more frames to give, so a result among those ends the
            // run first.
            if (_reader.failed())
                return limitEnded(Failure::malformedMessage);
        }
    }
}

std::optional<Outcome> CustomIntegrationSandbox::Session::handle(const Frame& frame) {
    // Every field must be valid UTF-8, whatever the kind of frame, before any of it is used.
    for (const auto& field : frame.fields)
        if (!platform::isValidUTF8(field))
            return limitEnded(Failure::malformedMessage);
    switch (frame.kind) {
    case Kind::log: {
        if (++_logLines > _limits.logLineCount)
            return limitEnded(Failure::logLineCount);
        if (frame.fields[0].size() > _limits.logLineBytes)
            return limitEnded(Failure::logLineSize);
        // The handler and the line are copied into the block, because it may run after the session
        // has gone.
        if (_sandbox._logHandler)
            DispatchQueue::main().async(
                [handler = _sandbox._logHandler, line = frame.fields[0]] { handler(line); });
        return std::nullopt;
    }
    case Kind::fetch:
        // One request at a time: the runner waits for each answer.
        if (_sent < _outgoing.size())
            return limitEnded(Failure::malformedMessage);
        if (++_fetches > _limits.fetchCount)
            return limitEnded(Failure::fetchCount);
        return fetch(frame.fields[0]);
    case Kind::link:
        return result(frame.fields[0], std::nullopt);
    case Kind::titledLink:
        return result(frame.fields[0], frame.fields[1]);
    // A regular end without a link: the outcome has neither a result nor an error.
    case Kind::nothing:
        return Outcome{};
    case Kind::failure:
        return failure(frame.fields[0], frame.fields[1]);
    // The kinds that only the engine sends, such as start and answer, end here when they come from
    // the runner.
    default:
        return limitEnded(Failure::malformedMessage);
    }
}

// Carries out the request on this thread, so the poll loop stands still until it is done. Bad
// links and servers that give no response are answered to the code, which goes on running;
// refusals, limits and a cancellation end the run.
std::optional<Outcome> CustomIntegrationSandbox::Session::fetch(const std::string& text) {
    auto began = Clock::now();
    auto answer = [&](Frame frame) {
        // handle() lets a fetch through only when the previous frame is fully sent, so nothing
        // unsent is overwritten. The loop writes the new frame in its next rounds. After a fetch
        // of 3 seconds the script deadline lies 3 seconds later, but the run deadline does not.
        _outgoing = frame.encoded();
        _sent = 0;
        // The code's clock stood still while the engine worked for it.
        _scriptDeadline += Clock::now() - began;
        return std::nullopt;
    };
    // A relative link is resolved against the page.
    auto url = URL::fromString(text, _page.url);
    if (!url)
        return answer(Frame{Kind::fetchFailed, {Localized("“%@” is not a link.", shown(text))}});
    // Covers the link as the code gave it; the protocol list below covers redirects.
    if (!isWebLink(*url))
        return ended(Failure::refusedScheme,
                     Localized("The integration's code may fetch only http and https links, not %@.",
                               shown(url->absoluteString())));

    QXHTTPFetch::Options options;
    // An answer over the limit is not passed on in part: it ends the run.
    options.maximumBytes = _limits.fetchBytes;
    options.truncates = false;
    // The shorter time wins: with 30 seconds per fetch and 12 left in the run, the fetch gets 12.
    // The floor keeps the timeout above zero when no time is left.
    double left = secondsBetween(began, _runDeadline);
    options.timeout = std::max(0.001, std::min(_limits.fetchSeconds, left));
    options.referer = _page.url;
    // The wake descriptor is not polled during a fetch, so the fetch has to watch the flag itself.
    options.cancelled = &_sandbox._cancelled;
    options.cookies = QXCookies::hostOnlyCookieLines(_page.url, _page.cookies);
    options.protocols = "http,https";
    // A proxy would make the connection to the server in the engine's place, and the check below
    // would see the proxy's address only.
    options.bypassesProxies = true;
    // The test is on the address and not on the host name, so a public name that leads to a
    // private address is refused as well. A page that is itself private gets no such test.
    if (!_pageIsPrivate)
        options.allowsAddress = [](const sockaddr& address) { return QXNetworkAddress::isPublic(address); };
    QXLog("Fetching {} for a custom integration's code", redactedDescription(*url));
    auto response = QXHTTPFetch::get(*url, options);

    // Comes first, so that a fetch cut short by cancel() is not reported as a failure of another
    // kind.
    if (_sandbox._cancelled)
        return limitEnded(Failure::cancelled);
    if (response.refusedScheme)
        return ended(Failure::refusedScheme,
                     Localized("The integration's code may fetch only http and https links, not %@.",
                               shown(response.effectiveURL.value_or(*url).absoluteString())));
    if (response.refusedAddress)
        return ended(Failure::refusedAddress,
                     Localized("The integration's code may not fetch %@: a page on the internet cannot reach "
                               "this computer or its network.",
                               shown(response.effectiveURL.value_or(*url).absoluteString())));
    if (response.truncated)
        return limitEnded(Failure::fetchSize);
    // The timeout was the smaller of two limits, so the clock tells which one ran out.
    if (response.timedOut)
        return limitEnded(Clock::now() >= _runDeadline ? Failure::runTime : Failure::fetchTime);
    // Status 0 means that no HTTP response came. Error statuses such as 404 are ordinary answers,
    // and the code sees their number.
    if (response.status == 0)
        return answer(Frame{Kind::fetchFailed,
                            {response.error ? response.error->localizedDescription
                                            : Localized("The server could not be reached.")}});
    // The fields go by position: status, final link after redirects, content type, decoded text.
    return answer(Frame{
        Kind::answer,
        {std::to_string(response.status), response.effectiveURL.value_or(*url).absoluteString(),
         response.contentType.value_or(""), HTML5MediaPage::decodedText(response.body, response.charset)}});
}

Outcome CustomIntegrationSandbox::Session::result(const std::string& text,
                                                  std::optional<std::string> title) const {
    // Like a fetched link, a returned one may be relative to the page.
    auto url = URL::fromString(text, _page.url);
    if (!url)
        return ended(Failure::badResult,
                     Localized("The integration's code returned “%@”, which is not a link.", shown(text)));
    // What the code returns is only ever downloaded, and only from the web.
    if (!isWebLink(*url))
        return ended(Failure::badResult,
                     Localized("The integration's code returned a link that is neither http nor https: %@",
                               shown(url->absoluteString())));
    return Outcome{Result{*url, std::move(title)}, Failure::none, std::nullopt};
}

// Maps the runner's reason to an outcome. Its message is shown only for failed code and internal
// errors, and an unknown reason counts as a malformed message.
Outcome CustomIntegrationSandbox::Session::failure(const std::string& reason,
                                                   const std::string& message) const {
    if (reason == Frame::codeFailed)
        return ended(Failure::code, Localized("The integration's code failed: %@", shown(message)));
    if (reason == Frame::heapExhausted)
        return limitEnded(Failure::heap);
    if (reason == Frame::timeExhausted)
        return limitEnded(Failure::scriptTime);
    if (reason == Frame::pageTooLarge)
        return limitEnded(Failure::pageTooLarge);
    if (reason == Frame::badResult)
        return ended(Failure::badResult,
                     Localized("The integration's code returned neither a link nor {url, title}."));
    if (reason == Frame::internalError)
        return ended(Failure::runnerFailed,
                     Localized("The integration's code could not be run: %@", shown(message)));
    return limitEnded(Failure::malformedMessage);
}

// The runner closed its pipe without a result: how it ended says why.
Outcome CustomIntegrationSandbox::Session::runnerEnded() {
    // The pipe can close shortly before the process has ended. Waiting up to 0.2 seconds, in steps
    // of 2 ms, lets the runner's own exit status arrive; a kill at once could replace it with
    // SIGKILL.
    auto giveUp = after(Clock::now(), 0.2);
    while (!_reaped && Clock::now() < giveUp) {
        pid_t rc = ::waitpid(_pid, &_status, WNOHANG);
        // An error other than an interruption means there is no child to wait for, so stop() must
        // not signal that number.
        if (rc == _pid || (rc < 0 && errno != EINTR))
            _reaped = true;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Kills a runner that closed its pipe but lives on; its status then matches neither signal
    // below and gives the general message.
    stop();
    // The kernel sends SIGXCPU when a process exceeds its processor time limit.
    if (WIFSIGNALED(_status) && WTERMSIG(_status) == SIGXCPU)
        return limitEnded(Failure::scriptTime);
    if (WIFSIGNALED(_status) && WTERMSIG(_status) == SIGSYS)
        return ended(Failure::runnerFailed,
                     Localized("The integration's code runner was stopped for a forbidden system call."));
    return ended(Failure::runnerFailed, Localized("The integration's code runner ended unexpectedly."));
}

CustomIntegrationSandbox::CustomIntegrationSandbox() : CustomIntegrationSandbox(Limits{}) {}

// The wake descriptor is close-on-exec, so the runner does not inherit it. If it cannot be
// created, a run still works, but cancel() is noticed only when the poll next returns.
CustomIntegrationSandbox::CustomIntegrationSandbox(Limits limits, std::string runnerPath)
    : _limits(limits), _runnerPath(std::move(runnerPath)),
      _wakeDescriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

// No run() or cancel() may still be at work, since both use the descriptor.
CustomIntegrationSandbox::~CustomIntegrationSandbox() {
    if (_wakeDescriptor >= 0)
        ::close(_wakeDescriptor);
}

std::string CustomIntegrationSandbox::defaultRunnerPath() {
    std::error_code error;
    // Finds the runner beside the application's own executable, whatever the working directory is.
    auto executable = std::filesystem::read_symlink("/proc/self/exe", error);
    return (executable.parent_path() / "TavroIntegrationRunner").string();
}

CustomIntegrationSandbox::Outcome CustomIntegrationSandbox::run(const std::string& code, const Page& page) {
    // The call blocks until the code has ended, which may take the whole run limit.
    QXAssert(!platform::isMainThread(), "A custom integration's code runs off the main thread.");
    Session session(*this, page);
    auto outcome = session.run(code);
    QXLog([&] {
        return outcome.error ? fmt::format("The code of a custom integration for {} failed: {}",
                                           redactedDescription(page.url), outcome.error->localizedDescription)
               : outcome.result
                   ? fmt::format("The code of a custom integration for {} returned {}",
                                 redactedDescription(page.url), redactedDescription(outcome.result->url))
                   : fmt::format("The code of a custom integration for {} returned no link",
                                 redactedDescription(page.url));
    });
    return outcome;
}

void CustomIntegrationSandbox::cancel() {
    // Set before the write, so that the loop finds the flag when it wakes.
    _cancelled = true;
    if (_wakeDescriptor >= 0) {
        std::uint64_t one = 1;
        // The result can be ignored: a non-blocking write fails on a full counter, and then the
        // descriptor is readable already and wakes the poll.
        [[maybe_unused]] auto written = ::write(_wakeDescriptor, &one, sizeof one);
    }
}
