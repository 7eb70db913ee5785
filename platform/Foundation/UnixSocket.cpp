/*
 * Sets up stream sockets at file system paths and moves bytes over them. A server takes a path
 * from privateSocketPath and passes it to listenOnPrivateSocket; a client passes the same path to
 * connectToSocket. Both then use the transfer helpers, which hide partial transfers and
 * interrupted calls. The descriptors returned belong to the caller, who must close them.
 */
#include <Foundation/UnixSocket.h>

#include <Foundation/Log.h>
#include <Foundation/NSError.h>
#include <Foundation/Paths.h>

#include <cerrno>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

std::optional<std::string> privateSocketPath(const std::string& name, std::string_view suffix) {
    // Refusing a leading dot also rules out "." and "..", and refusing "/" keeps the socket
    // directly inside the runtime folder.
    if (name.empty() || name.front() == '.' || name.find('/') != std::string::npos ||
        name.find('\0') != std::string::npos)
        return std::nullopt;
    std::string path;
    try {
        path = Paths::runtimeDirectory() + "/" + name + std::string(suffix);
    } catch (const NSError& error) {
        NSLog("No runtime folder for " + name + ": " + error.localizedDescription());
        return std::nullopt;
    }
    // The temporary name adds ".", the process ID and ".tmp". With Linux's 108-byte sun_path, the
    // longest path accepted here is 83 bytes.
    if (path.size() + 24 >= sizeof(sockaddr_un{}.sun_path))
        return std::nullopt;
    return path;
}

int listenOnPrivateSocket(const std::string& path, int backlog) {
    std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    sockaddr_un address{};
    if (temporary.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    ::unlink(temporary.c_str());
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, temporary.c_str(), temporary.size() + 1);
    // The mode is set before listen, so no client can connect while the file has wider
    // permissions, and the rename comes last, so clients find a socket that already accepts
    // connections.
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::chmod(temporary.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        // close and unlink may change errno, and the caller is to see the error of the step that
        // failed.
        int saved = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = saved;
        return -1;
    }
    return fd;
}

int connectToSocket(const std::string& path) {
    sockaddr_un address{};
    if (path.size() >= sizeof address.sun_path) {
        errno = ENAMETOOLONG;
        return -1;
    }
    address.sun_family = AF_UNIX;
    // The length check above leaves room for the terminating zero, which the + 1 copies.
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

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        // send may take only part of the bytes; the rest goes out in the next round. MSG_NOSIGNAL
        // turns a closed peer into an error return instead of a signal that would end the process.
        ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// A result below count does not tell the end of the stream from an error.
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

// On Linux these are the credentials recorded when the connection was made, not the peer's present
// ones.
std::optional<PeerCredentials> peerCredentials(int fd) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return std::nullopt;
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

} // namespace platform
