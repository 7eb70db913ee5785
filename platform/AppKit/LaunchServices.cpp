#include <AppKit/LaunchServices.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>
#include <Foundation/NSError.h>
#include <Foundation/Paths.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace platform {

namespace {

std::optional<std::string> runtimePath(const std::string& identifier, const char* suffix) {
    if (identifier.empty() || identifier.find('/') != std::string::npos || identifier.front() == '.')
        return std::nullopt;
    try {
        auto path = Paths::runtimeDirectory() + "/" + identifier + suffix;
        if (path.size() + 24 >= sizeof(sockaddr_un{}.sun_path))
            return std::nullopt;
        return path;
    } catch (const NSError& error) {
        NSLog("No runtime folder for " + identifier + ": " + error.localizedDescription());
        return std::nullopt;
    }
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool readAll(int fd, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void setTimeouts(int fd, int seconds) {
    timeval timeout{seconds, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

int connectTo(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int result;
    do
        result = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One message, one answer. False when the instance did not answer "OK".
bool exchange(int fd, const std::vector<URL>& urls) {
    std::string payload;
    for (const auto& url : urls)
        payload += url.absoluteString() + "\n";
    if (payload.size() > LaunchServices::maximumMessageSize)
        return false;
    auto length = static_cast<std::uint32_t>(payload.size());
    char header[4] = {static_cast<char>(length >> 24), static_cast<char>(length >> 16),
                      static_cast<char>(length >> 8), static_cast<char>(length)};
    setTimeouts(fd, 10);
    if (!writeAll(fd, std::string_view(header, 4)) || !writeAll(fd, payload))
        return false;
    char answer[2];
    return readAll(fd, answer, 2) && answer[0] == 'O' && answer[1] == 'K';
}

bool isExecutable(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

} // namespace

std::optional<std::string> LaunchServices::socketPath(const std::string& applicationIdentifier) {
    return runtimePath(applicationIdentifier, ".sock");
}

std::optional<std::string> LaunchServices::lockPath(const std::string& applicationIdentifier) {
    return runtimePath(applicationIdentifier, ".lock");
}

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
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        return Claim::primary;
    int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK)
        return Claim::alreadyRunning;
    NSLog("Could not lock " + *path + ": " + std::strerror(error));
    return Claim::unavailable;
}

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
    return held;
}

bool LaunchServices::sendURLs(const std::vector<URL>& urls, const std::string& applicationIdentifier,
                              double timeoutSeconds) {
    auto path = socketPath(applicationIdentifier);
    if (!path)
        return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    for (;;) {
        int fd = connectTo(*path);
        if (fd >= 0) {
            bool answered = exchange(fd, urls);
            ::close(fd);
            if (!answered)
                NSLog("The running application did not take the URLs on " + *path);
            return answered;
        }
        if (!isRunning(applicationIdentifier) || std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::optional<std::string> LaunchServices::applicationExecutablePath() {
    if (const char* configured = std::getenv("TAVRO_APPLICATION_PATH"); configured && *configured) {
        if (isExecutable(configured))
            return std::string(configured);
        NSLog(std::string("TAVRO_APPLICATION_PATH does not name an executable: ") + configured);
        return std::nullopt;
    }
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const auto& candidate :
             {self.parent_path() / "Tavro", self.parent_path() / ".." / "src" / "Tavro",
              self.parent_path() / ".." / ".." / "src" / "Tavro"})
            if (isExecutable(candidate))
                return std::filesystem::weakly_canonical(candidate, ec).string();
    }
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest = path;
        while (!rest.empty()) {
            auto colon = rest.find(':');
            auto folder = rest.substr(0, colon);
            if (!folder.empty() && isExecutable(std::filesystem::path(folder) / "Tavro"))
                return (std::filesystem::path(folder) / "Tavro").string();
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    return std::nullopt;
}

bool LaunchServices::launchApplication(const std::vector<URL>& urls) {
    auto executable = applicationExecutablePath();
    if (!executable) {
        NSLog("The application's executable cannot be found");
        return false;
    }
    // Everything the child needs is made before fork: after it only async-signal-safe calls.
    std::vector<std::string> arguments{*executable};
    for (const auto& url : urls)
        arguments.push_back(url.absoluteString());
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // The intermediate child ends at once, so the application is nobody's child here.
        ::setsid();
        if (::fork() != 0)
            ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            ::dup2(null, 0);
            ::dup2(null, 1);
            ::dup2(null, 2);
        }
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool LaunchServices::openURLs(const std::vector<URL>& urls, const std::string& applicationIdentifier) {
    if (isRunning(applicationIdentifier) && sendURLs(urls, applicationIdentifier))
        return true;
    return launchApplication(urls);
}

std::unique_ptr<LaunchServicesListener>
LaunchServicesListener::listen(const std::string& applicationIdentifier, Handler handler,
                               std::optional<uid_t> servedUser) {
    auto path = LaunchServices::socketPath(applicationIdentifier);
    if (!path)
        return nullptr;
    // Bound and made private under a temporary name, then renamed over a stale socket,
    // so the socket never appears with a wider mode.
    std::string temporary = *path + "." + std::to_string(::getpid()) + ".tmp";
    ::unlink(temporary.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    int wake[2] = {-1, -1};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(temporary.c_str(), 0600) != 0 || ::listen(fd, 64) != 0 ||
        ::rename(temporary.c_str(), path->c_str()) != 0 || ::pipe2(wake, O_CLOEXEC) != 0) {
        NSLog("Could not listen on " + *path + ": " + std::strerror(errno));
        ::close(fd);
        ::unlink(temporary.c_str());
        return nullptr;
    }
    return std::unique_ptr<LaunchServicesListener>(
        new LaunchServicesListener(*path, fd, wake, std::move(handler), servedUser.value_or(::geteuid())));
}

LaunchServicesListener::LaunchServicesListener(std::string path, int fd, int wakeFD[2], Handler handler,
                                               uid_t servedUser)
    : _path(std::move(path)), _listenFD(fd), _wakeFDs{wakeFD[0], wakeFD[1]}, _handler(std::move(handler)),
      _servedUser(servedUser) {
    _thread = std::thread(&LaunchServicesListener::acceptConnections, this);
}

LaunchServicesListener::~LaunchServicesListener() {
    char byte = 1;
    [[maybe_unused]] auto written = ::write(_wakeFDs[1], &byte, 1);
    if (_thread.joinable())
        _thread.join();
    struct stat st {};
    if (::lstat(_path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
        ::unlink(_path.c_str());
    ::close(_listenFD);
    ::close(_wakeFDs[0]);
    ::close(_wakeFDs[1]);
}

void LaunchServicesListener::acceptConnections() {
    for (;;) {
        pollfd fds[2] = {{_listenFD, POLLIN, 0}, {_wakeFDs[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(_listenFD, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) {
                serve(fd);
                ::close(fd);
            }
        }
    }
}

void LaunchServicesListener::serve(int fd) {
    ucred peer{};
    socklen_t length = sizeof peer;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) != 0 || length != sizeof peer ||
        peer.uid != _servedUser) {
        NSLog("Refused URLs on " + _path + " from process " + std::to_string(peer.pid) + " of user " +
              std::to_string(peer.uid) + ": only user " + std::to_string(_servedUser) +
              " may open URLs here");
        return;
    }
    // A client that stalls must not hold up the next one for long.
    setTimeouts(fd, 5);
    unsigned char header[4];
    if (!readAll(fd, reinterpret_cast<char*>(header), 4))
        return;
    std::uint32_t size = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                         (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (size > LaunchServices::maximumMessageSize) {
        NSLog("Ignored a message of " + std::to_string(size) + " bytes on " + _path);
        return;
    }
    std::string payload(size, '\0');
    if (size > 0 && !readAll(fd, payload.data(), size))
        return;
    std::vector<URL> urls;
    std::string_view rest = payload;
    while (!rest.empty()) {
        auto newline = rest.find('\n');
        auto line = rest.substr(0, newline);
        if (!line.empty()) {
            if (auto url = URL::fromString(line))
                urls.push_back(*url);
            else
                NSLog("Ignored a received line that is no URL (" + std::to_string(line.size()) + " bytes)");
        }
        if (newline == std::string_view::npos)
            break;
        rest.remove_prefix(newline + 1);
    }
    DispatchQueue::main().async([handler = _handler, urls] { handler(urls); });
    writeAll(fd, "OK");
}

} // namespace platform
