#pragma once

#include <Foundation/UnixSocket.h>

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform::xpc {

// The socket of a service in this user's runtime folder, named after the service; nothing
// for a name that cannot be a file name there or that makes too long a socket path.
std::optional<std::string> socketPath(const std::string& serviceName);

enum class ReadResult { frame, closed, malformed };
// Reads one frame's payload. `closed` is an end of stream (or error) between frames;
// a stream that ends inside a frame, and a length of 0 or over the maximum, are malformed.
ReadResult readFrame(int fd, std::string& payload);
using platform::PeerCredentials;
using platform::peerCredentials;
using platform::writeAll;

// An open socket shared by a connection and its reading thread; closed when the last
// holder lets go, so a reader never reads a descriptor number that was reused.
class XPCSocketHandle {
public:
    explicit XPCSocketHandle(int fd) : _fd(fd) {}
    ~XPCSocketHandle();
    XPCSocketHandle(const XPCSocketHandle&) = delete;
    XPCSocketHandle& operator=(const XPCSocketHandle&) = delete;
    int fd() const { return _fd; }
    // Ends both directions; a blocked read returns.
    void shutdown();

private:
    int _fd;
};

using platform::connectToSocket;

} // namespace platform::xpc
