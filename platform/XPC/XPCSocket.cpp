#include <XPC/XPCSocket.h>

#include <XPC/XPCMessage.h>

#include <Foundation/Log.h>
#include <Foundation/NSError.h>
#include <Foundation/Paths.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform::xpc {

std::optional<std::string> socketPath(const std::string& serviceName) {
    if (serviceName.empty() || serviceName == "." || serviceName == ".." ||
        serviceName.find('/') != std::string::npos || serviceName.find('\0') != std::string::npos)
        return std::nullopt;
    std::string path;
    try {
        path = Paths::runtimeDirectory() + "/" + serviceName;
    } catch (const NSError& error) {
        NSLog("XPC: no runtime folder for " + serviceName + ": " + error.localizedDescription());
        return std::nullopt;
    }
    // Room for the temporary name the listener binds before it renames the socket.
    if (path.size() + 24 >= sizeof(sockaddr_un{}.sun_path))
        return std::nullopt;
    return path;
}

namespace {

// Reads exactly `count` bytes; returns how many arrived before the end of the stream.
std::size_t readFully(int fd, char* buffer, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(fd, buffer + done, count - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

} // namespace

ReadResult readFrame(int fd, std::string& payload) {
    unsigned char header[4];
    std::size_t got = readFully(fd, reinterpret_cast<char*>(header), sizeof header);
    if (got == 0)
        return ReadResult::closed;
    if (got < sizeof header)
        return ReadResult::malformed;
    std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    if (length == 0 || length > maximumPayloadSize)
        return ReadResult::malformed;
    payload.resize(length);
    if (readFully(fd, payload.data(), length) < length)
        return ReadResult::malformed;
    return ReadResult::frame;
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

std::optional<PeerCredentials> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

XPCSocketHandle::~XPCSocketHandle() {
    if (_fd >= 0)
        ::close(_fd);
}

void XPCSocketHandle::shutdown() {
    ::shutdown(_fd, SHUT_RDWR);
}

int connectToSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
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
        int saved = errno;
        ::close(fd);
        errno = saved;
        return -1;
    }
    return fd;
}

} // namespace platform::xpc
