/*
 * Serves a named service on a Unix-domain socket and hands each peer of the same user to the
 * delegate. resume() binds through startListening(), then runs acceptConnections() on the caller's
 * thread for the service listener or on _acceptor for another. That loop sleeps on two
 * descriptors, the listening socket and a wake pipe, and invalidate() ends it by writing to the
 * pipe. The mutex guards the state that threads share, and it is let go before delegate or
 * connection code is called.
 */
#include <XPC/NSXPCListener.h>

#include <XPC/NSXPCConnection.h>
#include <XPC/XPCSocket.h>

#include <Foundation/Log.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace platform::xpc;

namespace {

std::string errnoText() {
    return std::strerror(errno);
}

} // namespace

std::shared_ptr<NSXPCListener> NSXPCListener::serviceListener() {
    // Allocated and never freed, so no static destructor runs invalidate() while the process
    // exits, which resume() itself brings about for this listener.
    static const std::shared_ptr<NSXPCListener>& listener = *new std::shared_ptr<NSXPCListener>([] {
        const char* name = std::getenv("XPC_SERVICE_NAME");
        // The two-argument constructor is private, so std::make_shared could not call it.
        return std::shared_ptr<NSXPCListener>(new NSXPCListener(name ? name : "", true));
    }());
    return listener;
}

NSXPCListener::NSXPCListener(std::string serviceName) : NSXPCListener(std::move(serviceName), false) {}

NSXPCListener::NSXPCListener(std::string serviceName, bool isServiceListener)
    : _serviceName(std::move(serviceName)), _isServiceListener(isServiceListener) {}

NSXPCListener::~NSXPCListener() {
    // Does nothing if the listener was already invalidated. Otherwise it ends the acceptor thread
    // first, because destroying a joinable std::thread terminates the process.
    invalidate();
}

void NSXPCListener::setDelegate(std::weak_ptr<NSXPCListenerDelegate> delegate) {
    std::lock_guard lock(_mutex);
    _delegate = std::move(delegate);
}

std::shared_ptr<NSXPCListenerDelegate> NSXPCListener::delegate() const {
    std::lock_guard lock(_mutex);
    return _delegate.lock();
}

void NSXPCListener::resume() {
    {
        std::lock_guard lock(_mutex);
        if (_resumed || _invalidated)
            return;
        // Set before the socket is bound, so a second call returns at once even while the first is
        // still starting. It stays set when the start fails, so a later resume() does not try
        // again.
        _resumed = true;
    }
    if (!startListening()) {
        if (_isServiceListener)
            std::exit(EXIT_FAILURE);
        return;
    }
    if (_isServiceListener) {
        // Returns only after a wake-up or a poll failure. Either one ends a service process, with
        // a failure status.
        acceptConnections();
        std::exit(EXIT_FAILURE);
    }
    _acceptor = std::thread(&NSXPCListener::acceptConnections, this);
}

bool NSXPCListener::startListening() {
    auto path = socketPath(_serviceName);
    if (!path) {
        NSLog("NSXPCListener: no socket can be named after the service \"" + _serviceName + "\"");
        return false;
    }
    struct stat existing {};
    // lstat looks at the name itself, so a symbolic link counts as something other than a socket
    // and is left alone.
    if (::lstat(path->c_str(), &existing) == 0) {
        if (!S_ISSOCK(existing.st_mode)) {
            NSLog("NSXPCListener: " + *path + " exists and is not a socket");
            return false;
        }
        // A socket file may outlive the process that made it. Only a connection that succeeds
        // shows a live server; a file nobody answers on does not stop the start.
        int probe = connectToSocket(*path);
        if (probe >= 0) {
            ::close(probe);
            NSLog("NSXPCListener: service " + _serviceName + " is already being served");
            return false;
        }
    }

    int fd = platform::listenOnPrivateSocket(*path);
    if (fd < 0) {
        NSLog("NSXPCListener: couldn't listen on " + *path + ": " + errnoText());
        return false;
    }
    // The device and inode identify the file just bound, so that invalidate() can tell it from one
    // that later took the same path.
    struct stat bound {};
    ::stat(path->c_str(), &bound);
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC) != 0) {
        // Logged before the clean-up, whose calls could change errno.
        NSLog("NSXPCListener: pipe: " + errnoText());
        ::close(fd);
        ::unlink(path->c_str());
        return false;
    }
    std::lock_guard lock(_mutex);
    _listenFD = fd;
    _wakeFDs[0] = wake[0];
    _wakeFDs[1] = wake[1];
    _socketPath = *path;
    _socketDevice = bound.st_dev;
    _socketInode = bound.st_ino;
    return true;
}

void NSXPCListener::acceptConnections() {
    for (;;) {
        // The wait has no time limit, so the wake pipe is what lets invalidate() interrupt it.
        pollfd fds[2] = {{_listenFD, POLLIN, 0}, {_wakeFDs[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            NSLog("NSXPCListener: poll: " + errnoText());
            return;
        }
        // Looked at before the listening socket, so a connection arriving together with the
        // wake-up is not accepted.
        if (fds[1].revents != 0)
            return;
        if (fds[0].revents & POLLIN) {
            int fd = ::accept4(_listenFD, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0)
                accept(fd);
            else if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED)
                NSLog("NSXPCListener: accept: " + errnoText());
        }
    }
}

void NSXPCListener::accept(int fd) {
    // The credentials come from the socket, not from anything the peer sends. A peer whose
    // credentials cannot be read is refused like one of another user.
    auto peer = peerCredentials(fd);
    if (!peer || peer->uid != ::geteuid()) {
        NSLog("NSXPCListener: refused a connection to " + _serviceName + " from process " +
              (peer ? std::to_string(peer->pid) : "?") + " of user " +
              (peer ? std::to_string(peer->uid) : "?") + ": only this user's processes may connect");
        ::close(fd);
        return;
    }
    // Yields nothing once the last owner has let go and the destructor is running. There is then
    // no listener to pass to the delegate.
    auto self = weak_from_this().lock();
    if (!self) {
        ::close(fd);
        return;
    }
    auto connection = std::make_shared<NSXPCConnection>(
        _serviceName, NSXPCConnection::AcceptedSocket(fd, peer->pid, peer->uid), weak_from_this());
    std::shared_ptr<NSXPCListenerDelegate> delegate;
    {
        std::lock_guard lock(_mutex);
        // Entered before the delegate is asked, so a connectionDidFinish() that comes during that
        // call finds the entry to erase.
        _connections.insert(connection);
        delegate = _delegate.lock();
    }
    // Called without the mutex, which is not recursive: a delegate that calls setDelegate() or
    // delegate() here would otherwise deadlock.
    if (!delegate || !delegate->listenerShouldAcceptNewConnection(self, connection)) {
        connection->invalidate();
    }
}

void NSXPCListener::connectionDidFinish(const NSXPCConnection* connection) {
    std::shared_ptr<NSXPCConnection> released;
    std::lock_guard lock(_mutex);
    for (auto it = _connections.begin(); it != _connections.end(); ++it)
        if (it->get() == connection) {
            // Released after the lock, and never inside it: its destructor may join a thread.
            released = *it;
            _connections.erase(it);
            break;
        }
}

void NSXPCListener::invalidate() {
    std::set<std::shared_ptr<NSXPCConnection>> connections;
    {
        std::lock_guard lock(_mutex);
        if (_invalidated)
            return;
        _invalidated = true;
        if (_wakeFDs[1] >= 0) {
            char byte = 0;
            [[maybe_unused]] auto written = ::write(_wakeFDs[1], &byte, 1);
        }
    }
    // The mutex is free here because accept() takes it on the acceptor thread, and joining under
    // it could wait forever.
    if (_acceptor.joinable()) {
        if (_acceptor.get_id() == std::this_thread::get_id())
            _acceptor.detach();
        else
            _acceptor.join();
    }
    {
        std::lock_guard lock(_mutex);
        if (_listenFD >= 0) {
            struct stat current {};
            // Removes the path only while it still names the socket bound here. If another
            // listener has put its own file there, that file stays.
            if (::stat(_socketPath.c_str(), &current) == 0 && current.st_dev == _socketDevice &&
                current.st_ino == _socketInode)
                ::unlink(_socketPath.c_str());
            ::close(_listenFD);
            _listenFD = -1;
        }
        for (int& fd : _wakeFDs)
            if (fd >= 0) {
                ::close(fd);
                fd = -1;
            }
        // A copy is walked after the lock is released, since connectionDidFinish() takes the same
        // mutex and erases from the set.
        connections = _connections;
    }
    for (const auto& connection : connections)
        connection->invalidate();
}
