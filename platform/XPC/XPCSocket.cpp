/*
 * Finds a service's socket path, cuts the incoming stream into frames, and owns the descriptor
 * both use.
 */
#include <XPC/XPCSocket.h>

#include <XPC/XPCMessage.h>

#include <sys/socket.h>
#include <unistd.h>

namespace platform::xpc {

std::optional<std::string> socketPath(const std::string& serviceName) {
    // These two name folders, not a file inside the runtime folder.
    if (serviceName == "." || serviceName == "..")
        return std::nullopt;
    return privateSocketPath(serviceName);
}

ReadResult readFrame(int fd, std::string& payload) {
    unsigned char header[4];
    std::size_t got = readFully(fd, reinterpret_cast<char*>(header), sizeof header);
    if (got == 0)
        return ReadResult::closed;
    if (got < sizeof header)
        return ReadResult::malformed;
    std::uint32_t length = (std::uint32_t{header[0]} << 24) | (std::uint32_t{header[1]} << 16) |
                           (std::uint32_t{header[2]} << 8) | std::uint32_t{header[3]};
    // Checked before the buffer grows, so a peer cannot make it allocate more than the maximum.
    if (length == 0 || length > maximumPayloadSize)
        return ReadResult::malformed;
    payload.resize(length);
    if (readFully(fd, payload.data(), length) < length)
        return ReadResult::malformed;
    return ReadResult::frame;
}

XPCSocketHandle::~XPCSocketHandle() {
    if (_fd >= 0)
        ::close(_fd);
}

// Leaves the descriptor open, so its number stays reserved until the destructor closes it.
void XPCSocketHandle::shutdown() {
    ::shutdown(_fd, SHUT_RDWR);
}

} // namespace platform::xpc
