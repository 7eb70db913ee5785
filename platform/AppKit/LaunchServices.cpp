/*
 * Lets processes of one application find each other, pass URLs and requests, and start the
 * application when it is not running. A locked file per identifier tells whether an instance
 * lives, and a socket beside it carries the messages, each framed by a four-byte length. A client
 * connects, sends one message and waits; the listener reads it on its own thread, one connection
 * at a time, and queues the work on the main queue. URL lists are acknowledged once queued,
 * whereas a request's reply follows when its handler gives one. An instance must hold the lock
 * from claimInstance for isRunning, and so for the senders' waiting loops, to see it.
 */
#include <AppKit/LaunchServices.h>

#include <Foundation/BoundedJSON.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/JSON.h>
#include <Foundation/Log.h>
#include <Foundation/NSError.h>
#include <Foundation/Paths.h>
#include <Foundation/UnixSocket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

// Fewer bytes than asked for count as failure, so a caller never works with a partly filled
// buffer.
bool readAll(int fd, char* buffer, std::size_t count) {
    return readFully(fd, buffer, count) == count;
}

// Splits the seconds into whole ones and microseconds: 2.5 gives 2 and 500000. The limit holds for
// each send or receive call, not for a message as a whole. Zero means no limit to the socket.
void setTimeouts(int fd, double seconds) {
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(seconds);
    timeout.tv_usec = static_cast<suseconds_t>((seconds - static_cast<double>(timeout.tv_sec)) * 1e6);
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// The length goes out with its highest byte first, whatever the machine's own order: 258 bytes are
// announced as 0, 0, 1, 2. The length has 32 bits, so a payload must stay below 4 GiB.
bool writeFrame(int fd, std::string_view payload) {
    auto length = static_cast<std::uint32_t>(payload.size());
    char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                      static_cast<char>(length >> 8), static_cast<char>(length)};
    return writeAll(fd, std::string_view(header, 4)) && writeAll(fd, payload);
}

// "ended" covers a closed connection, an error and a timeout alike, also in the middle of a
// payload.
enum class FrameRead { frame, ended, tooLarge };
// `size` is the announced length, also when it is too large to be read.
FrameRead readFrame(int fd, std::string& payload, std::uint32_t& size) {
    unsigned char header[4];
    if (!readAll(fd, reinterpret_cast<char*>(header), 4))
        return FrameRead::ended;
    size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    // Checked before the buffer is made, so that an announced length alone cannot claim much
    // memory. The payload's bytes stay unread, so the connection is of no use for another frame.
    if (size > LaunchServices::maximumMessageSize)
        return FrameRead::tooLarge;
    payload.assign(size, '\0');
    // A length of zero is a valid frame with an empty payload.
    if (size > 0 && !readAll(fd, payload.data(), size))
        return FrameRead::ended;
    return FrameRead::frame;
}

// An optional first line of a URL message. The listener takes a leading '#' as the mark of such a
// line, and without this exact text the application is activated.
constexpr std::string_view withoutActivationOption = "#activates=0";

// One message, one answer. False when the instance did not answer "OK".
bool exchange(int fd, const std::vector<URL>& urls, bool activates) {
    // One line per URL, each ended by a newline, after the option line if there is one. Without
    // activation, two URLs make three lines.
    std::string payload;
    if (!activates)
        payload += std::string(withoutActivationOption) + "\n";
    for (const auto& url : urls)
        payload += url.absoluteString() + "\n";
    // The listener would refuse a larger frame unread, so nothing is sent.
    if (payload.size() > LaunchServices::maximumMessageSize)
        return false;
    setTimeouts(fd, 10);
    if (!writeFrame(fd, payload))
        return false;
    // The acknowledgement is two bare bytes without a length, unlike the framed reply to a
    // request.
    char answer[2];
    return readAll(fd, answer, 2) && answer[0] == 'O' && answer[1] == 'K';
}

// Writes compact JSON. Bytes that are not valid UTF-8 are replaced, where the strict default would
// throw in the middle of an answer.
std::string jsonText(const JSON& json) {
    return json.dump(-1, ' ', false, JSON::error_handler_t::replace);
}

// JSON that does not convert to a dictionary gives an empty one, so callers that must tell the two
// apart check the JSON first.
PropertyListValue::Dictionary dictionaryFromJSON(const JSON& object) {
    auto value = propertyListFromJSON(object);
    return value && value->dictionaryValue() ? *value->dictionaryValue() : PropertyListValue::Dictionary{};
}

// Handlers are looked up on the listener's thread and may be set on another, so the map is touched
// only with the mutex held.
struct RequestHandlers {
    std::mutex mutex;
    std::map<std::string, LaunchServices::RequestHandler> byKind;
};
RequestHandlers& requestHandlers() {
    // Made at the first call, which lets handlers be registered during static initialisation,
    // whatever the order of the source files.
    static RequestHandlers handlers;
    return handlers;
}

// A folder can pass the X_OK test as well, hence the check for a regular file.
bool isExecutable(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

// The socket and the lock differ in suffix only, so one identifier leads all processes of a user
// to the same pair.
std::optional<std::string> LaunchServices::socketPath(const std::string& applicationIdentifier) {
    return privateSocketPath(applicationIdentifier, ".sock");
}

std::optional<std::string> LaunchServices::lockPath(const std::string& applicationIdentifier) {
    return privateSocketPath(applicationIdentifier, ".lock");
}

// The lock, not the file's existence, marks the running instance, so a file left by an ended
// process does no harm. On success the descriptor is deliberately not stored or closed, since
// closing it would give up the claim. A second call in the same process opens the file anew and
// gets alreadyRunning.
LaunchServices::Claim LaunchServices::claimInstance(const std::string& applicationIdentifier) {
    auto path = lockPath(applicationIdentifier);
    if (!path)
        return Claim::unavailable;
    // Kept open (and locked) until the process ends; the system releases it even after a crash.
    int fd = ::open(path->c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        NSLog("Could not open " + *path + ": " + std::strerror(errno));
        return Claim::unavailable;
    }
    // Does not wait: a lock held elsewhere fails at once with EWOULDBLOCK.
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        // The holder names itself, so that others can tell which process runs the application.
        auto pid = std::to_string(::getpid()) + "\n";
        // Emptied first, because a shorter number would leave the tail of a longer one: "99"
        // written over "12345" would leave a second line "45". A failure here is logged only, as
        // the claim rests on the lock.
        if (::ftruncate(fd, 0) != 0 ||
            ::pwrite(fd, pid.data(), pid.size(), 0) != static_cast<ssize_t>(pid.size()))
            NSLog("Could not write the process id into " + *path + ": " + std::strerror(errno));
        return Claim::primary;
    }
    // Saved before close, which may change errno.
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Claim::alreadyRunning;
    NSLog("Could not lock " + *path + ": " + std::strerror(error));
    return Claim::unavailable;
}

// Opens without creating, so asking about an application that never ran leaves no file behind. A
// file that cannot be opened counts as not running.
bool LaunchServices::isRunning(const std::string& applicationIdentifier) {
    auto path = lockPath(applicationIdentifier);
    if (!path)
        return false;
    int fd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    // A shared lock is refused only while an instance holds its exclusive one.
    bool held = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    // The close before this also drops the shared lock if it was granted, so the question does not
    // keep the next instance from its claim.
    return held;
}

std::vector<LaunchServices::RunningInstance> LaunchServices::runningInstances() {
    std::vector<RunningInstance> instances;
    std::string folder;
    try {
        // Throws when there is no runtime folder; without one there are no lock files, so the list
        // is empty.
        folder = Paths::runtimeDirectory();
    } catch (const NSError&) {
        return instances;
    }
    std::error_code ec;
    std::vector<std::string> names;
    // With the error code, a folder that cannot be opened gives an empty loop instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        auto name = entry.path().filename().string();
        // Cuts the five characters of the suffix: "abc.lock" gives "abc". A file named just
        // ".lock" has no identifier and is passed over.
        if (name.size() > 5 && name.ends_with(".lock"))
            names.push_back(name.substr(0, name.size() - 5));
    }
    // A folder lists its files in no particular order; sorting makes the result repeatable.
    std::sort(names.begin(), names.end());
    for (const auto& identifier : names) {
        if (!isRunning(identifier))
            continue;
        // The lock alone proves that the instance runs, so it is listed even if its process id
        // cannot be read.
        RunningInstance instance{identifier, std::nullopt};
        char text[32] = {};
        int fd = ::open((folder + "/" + identifier + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            // Reads one byte less than the buffer holds, so that the zero which strtol needs at
            // the end remains.
            auto n = ::read(fd, text, sizeof text - 1);
            ::close(fd);
            char* end = nullptr;
            long pid = n > 0 ? std::strtol(text, &end, 10) : 0;
            // Takes a positive number only if the line ends right after it: "123" and a newline
            // pass, "123x" does not.
            if (pid > 0 && end && (*end == '\n' || *end == '\0'))
                instance.processIdentifier = static_cast<pid_t>(pid);
        }
        instances.push_back(std::move(instance));
    }
    return instances;
}

// Keeps trying to connect while the instance holds its lock but does not listen yet, as during its
// start. Once connected there is one attempt, and its outcome is final. An instance that stops
// running ends the wait before the deadline.
bool LaunchServices::sendURLs(const std::vector<URL>& urls, const std::string& applicationIdentifier,
                              double timeoutSeconds, bool activates) {
    auto path = socketPath(applicationIdentifier);
    if (!path)
        return false;
    // The steady clock is not moved by changes of the system time. The deadline bounds the
    // connecting only; the exchange has its own limits.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        int fd = connectToSocket(*path);
        if (fd >= 0) {
            bool answered = exchange(fd, urls, activates);
            ::close(fd);
            if (!answered)
                NSLog("The running application did not take the URLs on " + *path);
            return answered;
        }
        // Tested after a failed attempt, so even a timeout of zero allows one try.
        if (!isRunning(applicationIdentifier) || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// Looks in three places in order: the configured path, the places near this program, then the PATH
// folders.
std::optional<std::string> LaunchServices::applicationExecutablePath() {
    if (const char* configured = std::getenv("TAVRO_APPLICATION_PATH"); configured && *configured) {
        if (isExecutable(configured))
            return std::string(configured);
        NSLog(std::string("TAVRO_APPLICATION_PATH does not name an executable: ") + configured);
        // A configured path that cannot be run ends the search, so that a wrong setting shows up
        // in the log instead of quietly starting another copy.
        return std::nullopt;
    }
    if (auto beside = applicationBesideThisProgram())
        return beside;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto folder = rest.substr(0, colon);
            // Empty PATH elements, which by convention mean the current folder, are skipped.
            if (!folder.empty() && isExecutable(std::filesystem::path(folder) / "Tavro"))
                return (std::filesystem::path(folder) / "Tavro").string();
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

// Starts from the real location of the running binary, not from argv[0]. For a program in /b/tools
// it tries /b/tools, /b/src and /src, in that order.
std::optional<std::string> LaunchServices::applicationBesideThisProgram() {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return std::nullopt;
    for (const auto& candidate : {self.parent_path() / "Tavro", self.parent_path() / ".." / "src" / "Tavro",
                                  self.parent_path() / ".." / ".." / "src" / "Tavro"})
        if (isExecutable(candidate))
            return std::filesystem::weakly_canonical(candidate, ec).string();
    return std::nullopt;
}

// Starts a program that outlives the caller and never becomes its zombie, by forking twice: the
// caller reaps the intermediate child at once, and the system adopts the program. The arguments go
// straight to execvp, so no shell interprets them. The result reflects the intermediate child
// only; whether execvp succeeded is not reported back.
bool spawnDetached(const std::vector<std::string>& arguments) {
    if (arguments.empty())
        return false;
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> copies = arguments;
    // Points into the strings of copies, which must not change or go away until execvp has used
    // them.
    std::vector<char*> argv;
    for (auto& argument : copies)
        argv.push_back(argument.data());
    // execvp finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The intermediate child ends at once, so the program is nobody's child here.
        ::setsid();
        // The fork follows setsid, so the program is in the new session without leading it and
        // cannot gain a controlling terminal by opening one. _exit skips the exit handlers and
        // buffered output copied from the caller.
        if (::fork() != 0)
            ::_exit(0);
        // The program gets /dev/null for its standard streams, so it neither reads the caller's
        // input nor writes into its output.
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        // Nothing else of the caller's stays open in the program: a pipe the caller's own
        // caller reads would otherwise not end while the program runs.
        ::close_range(3, ~0U, 0);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    // Waiting again after a signal ensures that the intermediate child is reaped. The wait is
    // short, since that child exits right after its own fork.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LaunchServices::launchApplication(const std::vector<URL>& urls, bool activates) {
    auto executable = applicationExecutablePath();
    if (!executable) {
        NSLog("The application's executable cannot be found");
        return false;
    }
    return launchApplication(*executable, urls, activates);
}

bool LaunchServices::launchApplication(const std::string& executable, const std::vector<URL>& urls,
                                       bool activates) {
    std::vector<std::string> arguments{executable};
    // Stands before the URLs in the argument list, directly after the program's path.
    if (!activates)
        arguments.push_back(withoutActivationArgument);
    for (const auto& url : urls)
        arguments.push_back(url.absoluteString());
    return spawnDetached(arguments);
}

// Prefers the running instance and starts the application when there is none or when it did not
// take the URLs. The 15 seconds give an instance that is still starting the time to listen.
bool LaunchServices::openURLs(const std::vector<URL>& urls, const std::string& applicationIdentifier,
                              bool activates) {
    if (isRunning(applicationIdentifier) && sendURLs(urls, applicationIdentifier, 15, activates))
        return true;
    return launchApplication(urls, activates);
}

// The leading zero byte tells a request from a list of URLs on the same socket. It is made with a
// count because a string built from the literal "\0" would be empty.
std::string LaunchServices::encodeRequest(const LaunchServicesRequest& request) {
    JSON json = {{"kind", request.kind}, {"body", jsonFromPropertyList(PropertyListValue(request.body))}};
    return std::string(1, '\0') + jsonText(json);
}

LaunchServicesRequest LaunchServices::decodeRequest(std::string_view payload) {
    if (!isRequest(payload))
        throw NSError(NSError::CocoaErrorDomain, 3840, "The request cannot be read: it is a list of URLs.");
    // Drops the marker byte before parsing. The depth limit keeps deeply nested input from a
    // client within bounds.
    auto json = boundedJSONObject(payload.substr(1), maximumRequestDepth, "request");
    auto kind = json.find("kind");
    if (kind == json.end() || !kind->is_string() || kind->get_ref<const std::string&>().empty())
        throw NSError(NSError::CocoaErrorDomain, 3840, "The request cannot be read: it names no kind.");
    LaunchServicesRequest request{kind->get<std::string>(), {}};
    // A request without a body is valid and gets an empty one; a body of another type is refused
    // rather than taken as empty.
    if (auto body = json.find("body"); body != json.end()) {
        if (!body->is_object())
            throw NSError(NSError::CocoaErrorDomain, 3840,
                          "The request cannot be read: its body is no object.");
        request.body = dictionaryFromJSON(*body);
    }
    return request;
}

// Starts the application if needed, sends the request and waits for its reply. Each failure is
// thrown, with a POSIX code that tells the stages apart: EMSGSIZE and ENOENT before connecting,
// ESRCH for a failed start, ETIMEDOUT for a wait that ran out, and EBADMSG for a reply that cannot
// be read.
LaunchServices::Answer LaunchServices::sendRequest(const LaunchServicesRequest& request,
                                                   const std::string& applicationIdentifier,
                                                   double answerTimeoutSeconds, double launchTimeoutSeconds) {
    auto payload = encodeRequest(request);
    if (payload.size() > maximumMessageSize)
        throw NSError(NSError::POSIXErrorDomain, EMSGSIZE, "The request is too large to send.");
    auto path = socketPath(applicationIdentifier);
    if (!path)
        throw NSError(NSError::POSIXErrorDomain, ENOENT,
                      "There is no runtime folder to reach the application in.");
    using Clock = std::chrono::steady_clock;
    auto launchTimeout =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(launchTimeoutSeconds));
    auto deadline = Clock::now() + launchTimeout;
    bool launched = false;
    int fd = -1;
    while ((fd = connectToSocket(*path)) < 0) {
        // Starts the application at most once. An instance that runs but does not listen yet is
        // waited for; should it end meanwhile, a new one is started then.
        if (!launched && !isRunning(applicationIdentifier)) {
            if (!launchApplication({}))
                throw NSError(NSError::POSIXErrorDomain, ESRCH,
                              "The application is not running and could not be started.");
            launched = true;
            // The wait begins anew, so that time spent on an instance that went away is not taken
            // from the new one.
            deadline = Clock::now() + launchTimeout;
        }
        if (Clock::now() > deadline)
            throw NSError(NSError::POSIXErrorDomain, ETIMEDOUT,
                          launched ? "The application was started but did not listen in time."
                                   : "The application runs but does not listen for requests.");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Set after connecting, because the time a handler may take is independent of the time a start
    // may take.
    setTimeouts(fd, answerTimeoutSeconds);
    std::string answer;
    std::uint32_t size = 0;
    // Nothing is read if the request could not be written whole. A reply that is cut short or too
    // large also counts as no answer.
    bool answered = writeFrame(fd, payload) && readFrame(fd, answer, size) == FrameRead::frame;
    ::close(fd);
    if (!answered)
        throw NSError(NSError::POSIXErrorDomain, ETIMEDOUT, "The application did not answer in time.");
    try {
        return dictionaryFromJSON(boundedJSONObject(answer, maximumRequestDepth, "answer"));
    } catch (const NSError& error) {
        // Gives a malformed reply its own code, so that a caller does not confuse it with a
        // request that the application refused to decode.
        throw NSError(NSError::POSIXErrorDomain, EBADMSG, error.localizedDescription());
    }
}

// A later handler for the same kind replaces the earlier one. Requests already queued keep the
// copy they were given.
void LaunchServices::setRequestHandler(const std::string& kind, RequestHandler handler) {
    auto& handlers = requestHandlers();
    std::lock_guard lock(handlers.mutex);
    handlers.byKind[kind] = std::move(handler);
}

// An accepted connection, closed when the last holder lets go: a request's reply keeps it
// open until the answer is written.
struct LaunchServicesListener::Connection {
    explicit Connection(int fd) : fd(fd) {}
    // The descriptor belongs to this object, which is why copying is ruled out: a second copy
    // would close the same number again, perhaps after it was reused.
    ~Connection() { ::close(fd); }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void answer(const LaunchServices::Answer& answer) {
        // The first answer wins and later ones are dropped, as the client reads a single frame.
        // The flag is atomic because a handler may reply from another thread.
        if (answered.exchange(true))
            return;
        writeFrame(fd, jsonText(jsonFromPropertyList(PropertyListValue(answer))));
    }

    int fd;
    std::atomic<bool> answered = false;
};

std::unique_ptr<LaunchServicesListener>
LaunchServicesListener::listen(const std::string& applicationIdentifier, Handler handler,
                               std::optional<uid_t> servedUser) {
    // Wraps a handler that does not care about activation, so that a single code path serves both
    // kinds.
    return listen(
        applicationIdentifier,
        OpenHandler([handler = std::move(handler)](const std::vector<URL>& urls, bool) { handler(urls); }),
        servedUser);
}

std::unique_ptr<LaunchServicesListener>
LaunchServicesListener::listen(const std::string& applicationIdentifier, OpenHandler handler,
                               std::optional<uid_t> servedUser) {
    auto path = LaunchServices::socketPath(applicationIdentifier);
    if (!path)
        return nullptr;
    int fd = listenOnPrivateSocket(*path);
    int wake[2] = {-1, -1};
    // The pipe is made only if the socket is listening. It serves to wake the accepting thread,
    // which otherwise sleeps without a time limit.
    if (fd < 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        NSLog("Could not listen on " + *path + ": " + std::strerror(errno));
        if (fd >= 0)
            ::close(fd);
        return nullptr;
    }
    // Without a given user, the listener serves the user that this process runs as.
    return std::unique_ptr<LaunchServicesListener>(
        new LaunchServicesListener(*path, fd, wake, std::move(handler), servedUser.value_or(::geteuid())));
}

LaunchServicesListener::LaunchServicesListener(std::string path, int fd, int wakeFD[2], OpenHandler handler,
                                               uid_t servedUser)
    : _path(std::move(path)), _listenFD(fd), _wakeFDs{wakeFD[0], wakeFD[1]}, _handler(std::move(handler)),
      _servedUser(servedUser) {
    // Started in the body, when the path, descriptors, handler and user are all set; the thread
    // reads them from its first moment on.
    _thread = std::thread(&LaunchServicesListener::acceptConnections, this);
}

// Stops in a fixed order: wake the thread, wait for it, and only then remove the socket and close
// the descriptors. Closing them earlier could leave the thread polling a number that now belongs
// to another file. The wait can last as long as the client being served takes.
LaunchServicesListener::~LaunchServicesListener() {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(_wakeFDs[1], &byte, 1);
    if (_thread.joinable())
        _thread.join();
    struct stat st {};
    // lstat looks at the path itself and not at a link's target, and a file that is no socket is
    // left alone.
    if (::lstat(_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(_path.c_str());
    ::close(_listenFD);
    ::close(_wakeFDs[0]);
    ::close(_wakeFDs[1]);
}

// Runs on the listener's own thread until the pipe wakes it or poll fails. Clients are served one
// after another, so what serve does here must stay short.
void LaunchServicesListener::acceptConnections() {
    for (;;) {
        pollfd fds[2] = {{_listenFD, POLLIN, 0}, {_wakeFDs[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // Looked at before the socket, so a listener that is stopping takes no further connection.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(_listenFD, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept, as when the client has already left, leads back to poll. The shared
            // pointer closes the connection after serve, unless a request's reply still holds it.
            if (fd >= 0)
                serve(std::make_shared<Connection>(fd));
        }
    }
}

void LaunchServicesListener::serve(const std::shared_ptr<Connection>& connection) {
    int fd = connection->fd;
    auto peer = peerCredentials(fd);
    // The user is checked before a byte is read, by what the system reports about the peer and not
    // by what the peer claims. Returning closes the connection without an answer.
    if (!peer || peer->uid != _servedUser) {
        NSLog("Refused URLs on " + _path + " from process " + std::to_string(peer ? peer->pid : 0) +
              " of user " + std::to_string(peer ? peer->uid : -1) + ": only user " +
              std::to_string(_servedUser) + " may open URLs here");
        return;
    }
    // A client that stalls must not hold up the next one for long.
    setTimeouts(fd, 5);
    std::string payload;
    std::uint32_t size = 0;
    switch (readFrame(fd, payload, size)) {
    case FrameRead::ended:
        return;
    case FrameRead::tooLarge:
        NSLog("Ignored a message of " + std::to_string(size) + " bytes on " + _path);
        return;
    case FrameRead::frame:
        break;
    }
    // Must come before the line parsing below, which would otherwise take the request's JSON for a
    // URL.
    if (LaunchServices::isRequest(payload)) {
        serveRequest(connection, payload);
        return;
    }
    std::vector<URL> urls;
    bool activates = true;
    std::string_view rest = payload;
    // Takes off the option line: "#activates=0", a newline and a URL give activates false and
    // leave the URL. Another option is skipped and activates stays true.
    if (rest.starts_with('#')) {
        auto newline = rest.find('\n');
        activates = rest.substr(0, newline) != withoutActivationOption;
        rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    }
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        auto line = rest.substr(0, newline);
        if (!line.empty()) {
            // One bad line does not lose the others. The log names its length and not its content,
            // which came from another process.
            if (auto url = URL::fromString(line))
                urls.push_back(*url);
            else
                NSLog("Ignored a received line that is no URL (" + std::to_string(line.size()) + " bytes)");
        }
        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
    // Copies the handler instead of using this object, because the listener may be gone by the
    // time the main queue gets there.
    DispatchQueue::main().async([handler = _handler, urls, activates] { handler(urls, activates); });
    // Says that the URLs were received and queued, not that they were opened, so the client does
    // not wait for the main thread.
    writeAll(fd, "OK");
}

void LaunchServicesListener::serveRequest(const std::shared_ptr<Connection>& connection,
                                          std::string_view payload) {
    LaunchServicesRequest request;
    try {
        request = LaunchServices::decodeRequest(payload);
    } catch (const NSError& error) {
        NSLog("Refused a request on " + _path + ": " + error.localizedDescription());
        // The client waits for a reply, so it is told the reason instead of just seeing the
        // connection close.
        connection->answer(LaunchServices::errorAnswer(error.localizedDescription()));
        return;
    }
    LaunchServices::RequestHandler handler;
    {
        auto& handlers = requestHandlers();
        std::lock_guard lock(handlers.mutex);
        // The handler is copied under the lock and called without it, so a handler may itself call
        // setRequestHandler.
        if (auto found = handlers.byKind.find(request.kind); found != handlers.byKind.end())
            handler = found->second;
    }
    if (!handler) {
        NSLog("Refused a request of a kind that is not served on " + _path);
        connection->answer(
            LaunchServices::errorAnswer("Requests of the kind “" + request.kind + "” are not served here."));
        return;
    }
    // The accepting thread goes back to its socket at once; the answer follows from main.
    DispatchQueue::main().async([handler, body = std::move(request.body), connection] {
        // The reply function holds the connection, so a handler may keep it and answer later. If
        // it lets go of every copy without answering, the connection closes and the client's read
        // ends without a frame.
        handler(body, [connection](LaunchServices::Answer answer) { connection->answer(answer); });
    });
}

} // namespace platform
