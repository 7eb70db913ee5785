#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace platform {

// The pieces that this user's programs use to talk over Unix sockets in the runtime folder.

// "<runtime folder>/<name><suffix>", or nothing for a name that cannot be a file name
// there or that makes too long a socket path (room is kept for the temporary name that
// listenOnPrivateSocket binds first).
std::optional<std::string> privateSocketPath(const std::string& name, std::string_view suffix = "");

// Listens on `path` with mode 0600. The socket is bound and made private under a
// temporary name, then renamed over `path`, so it only ever appears ready and private and
// a stale socket is replaced. A listening, close-on-exec descriptor, or -1 with errno set.
int listenOnPrivateSocket(const std::string& path, int backlog = 64);

// A connected, close-on-exec descriptor, or -1 with errno set.
int connectToSocket(const std::string& path);

// Writes every byte (no SIGPIPE); false when the peer went away.
bool writeAll(int fd, std::string_view bytes);
// Reads up to `count` bytes, fewer only at the end of the stream or on an error.
std::size_t readFully(int fd, char* buffer, std::size_t count);

struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
// Who is at the other end of a connected socket.
std::optional<PeerCredentials> peerCredentials(int fd);

} // namespace platform
