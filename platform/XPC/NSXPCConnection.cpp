/*
 * Carries method calls and their replies over a socket between two processes. resume() connects,
 * or takes up the accepted socket, and starts a reader thread that decodes and checks each frame,
 * then queues its work on the connection's serial queue. Replies find their request by identifier
 * in the pending table. The state only moves forward, ending at invalidated, and a failed connect,
 * a local invalidate(), a closed stream and a malformed message all lead to finish(). _mutex
 * guards the shared fields and is released before a frame is written or a handler called.
 */
#include <XPC/NSXPCConnection.h>

#include <XPC/NSXPCListener.h>
#include <XPC/XPCMessage.h>
#include <XPC/XPCSocket.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <unistd.h>

using namespace platform::xpc;

namespace {

// One error stands for every failure a caller can meet here: a call that doesn't fit the
// interface, a connection not resumed, one that ended, or one already destroyed.
NSError connectionInvalidError() {
    return NSError(NSError::CocoaErrorDomain, NSXPCConnection::NSXPCConnectionInvalid,
                   "Couldn't communicate with a helper application.");
}

} // namespace

// The queue's name is built from the member, since the parameter has been moved from by then; this
// relies on _serviceName being declared before _queue.
NSXPCConnection::NSXPCConnection(std::string serviceName)
    : _serviceName(std::move(serviceName)), _accepted(false),
      _queue(DispatchQueue::makeSerial("NSXPCConnection " + _serviceName)) {}

NSXPCConnection::NSXPCConnection(std::string serviceName, AcceptedSocket socket,
                                 std::weak_ptr<NSXPCListener> listener)
    : _serviceName(std::move(serviceName)), _listener(std::move(listener)), _accepted(true),
      _queue(DispatchQueue::makeSerial("NSXPCConnection " + _serviceName)),
      _socket(std::make_shared<XPCSocketHandle>(socket.fd)), _peerPID(socket.pid), _peerUID(socket.uid) {}

// Shutting the socket down wakes a reader blocked in readFrame, so that the join can return. The
// reader briefly holds a strong reference for each message; if that is the last one, this
// destructor runs on the reader's own thread, which cannot join itself and is detached instead.
NSXPCConnection::~NSXPCConnection() {
    if (_socket)
        _socket->shutdown();
    if (_reader.joinable()) {
        if (_reader.get_id() == std::this_thread::get_id())
            _reader.detach();
        else
            _reader.join();
    }
}

// Set this and the exported object before resume(): a request that arrives while either is missing
// counts as malformed and ends the connection.
void NSXPCConnection::setExportedInterface(std::shared_ptr<NSXPCInterface> interface) {
    std::lock_guard lock(_mutex);
    _exportedInterface = std::move(interface);
}

std::shared_ptr<NSXPCInterface> NSXPCConnection::exportedInterface() const {
    std::lock_guard lock(_mutex);
    return _exportedInterface;
}

void NSXPCConnection::setExportedObject(std::shared_ptr<void> object) {
    std::lock_guard lock(_mutex);
    _exportedObject = std::move(object);
}

std::shared_ptr<void> NSXPCConnection::exportedObject() const {
    std::lock_guard lock(_mutex);
    return _exportedObject;
}

void NSXPCConnection::setRemoteObjectInterface(std::shared_ptr<NSXPCInterface> interface) {
    std::lock_guard lock(_mutex);
    _remoteObjectInterface = std::move(interface);
}

std::shared_ptr<NSXPCInterface> NSXPCConnection::remoteObjectInterface() const {
    std::lock_guard lock(_mutex);
    return _remoteObjectInterface;
}

// Has no effect once the connection has finished, as finish() takes the handler out once and
// doesn't look again.
void NSXPCConnection::setInvalidationHandler(std::function<void()> handler) {
    std::lock_guard lock(_mutex);
    _invalidationHandler = std::move(handler);
}

pid_t NSXPCConnection::processIdentifier() const {
    std::lock_guard lock(_mutex);
    return _peerPID;
}

uid_t NSXPCConnection::effectiveUserIdentifier() const {
    std::lock_guard lock(_mutex);
    return _peerUID;
}

void NSXPCConnection::resume() {
    std::unique_lock lock(_mutex);
    if (_state != State::initial)
        return;
    // An accepted connection already has its socket and peer identity from the listener, so only
    // the connecting side does this.
    if (!_accepted) {
        auto path = socketPath(_serviceName);
        int fd = path ? connectToSocket(*path) : -1;
        std::optional<PeerCredentials> peer;
        if (fd >= 0)
            peer = peerCredentials(fd);
        // The service must run under this process's effective user: with 1000 here and 1001 at the
        // other end, the socket is closed and the connection ends before anything is sent.
        if (fd < 0 || !peer || peer->uid != ::geteuid()) {
            if (fd >= 0) {
                ::close(fd);
                NSLog("NSXPCConnection: refused service " + _serviceName + ": it runs as another user");
            } else {
                NSLog("NSXPCConnection: couldn't connect to service " + _serviceName + ": " +
                      (path ? std::strerror(errno) : "invalid service name"));
            }
            _state = State::invalidated;
            lock.unlock();
            // Queued, so the invalidation handler runs on the connection's queue as it does for
            // any other ending, not inside the caller's resume().
            _queue->async([self = shared_from_this()] { self->finish(); });
            return;
        }
        _socket = std::make_shared<XPCSocketHandle>(fd);
        _peerPID = peer->pid;
        _peerUID = peer->uid;
    }
    _state = State::resumed;
    startReading();
}

void NSXPCConnection::invalidate() {
    std::unique_lock lock(_mutex);
    switch (_state) {
    case State::initial:
        _state = State::invalidated;
        lock.unlock();
        // No reader was started, so nothing else would ever call finish().
        _queue->async([self = shared_from_this()] { self->finish(); });
        break;
    case State::resumed:
        // The reader sees the end of the stream and finishes the connection on its queue.
        _state = State::invalidated;
        _socket->shutdown();
        break;
    case State::invalidated:
        break;
    }
}

void NSXPCConnection::startReading() {
    _reader = std::thread(&NSXPCConnection::readMessages, weak_from_this(), _socket);
}

// Static and given a weak reference, so a thread waiting for input doesn't keep the connection
// alive. The reader shares ownership of the socket handle, which therefore outlives the connection
// for as long as the loop uses it.
void NSXPCConnection::readMessages(std::weak_ptr<NSXPCConnection> weak,
                                   std::shared_ptr<XPCSocketHandle> socket) {
    for (;;) {
        std::string payload;
        ReadResult result = readFrame(socket->fd(), payload);
        auto self = weak.lock();
        if (!self)
            return;
        if (result == ReadResult::closed) {
            self->readingDidEnd(false);
            return;
        }
        // Stays empty for a read that gave neither a frame nor a clean close, so that case is
        // handled like an undecodable payload.
        std::optional<XPCMessage> message;
        if (result == ReadResult::frame)
            message = decodePayload(payload);
        if (!message || !self->handleMessage(std::move(*message))) {
            self->readingDidEnd(true);
            return;
        }
    }
}

// Runs on the reader thread and only checks; the call itself is queued. The lock is held while
// method is in use, because it points into an interface that a setter could otherwise replace and
// free.
bool NSXPCConnection::handleMessage(XPCMessage message) {
    std::unique_lock lock(_mutex);
    if (message.kind == XPCMessage::Kind::request) {
        if (!_exportedInterface || !_exportedObject)
            return false;
        const NSXPCMethod* method = _exportedInterface->method(message.selector);
        if (!method || !NSXPCInterface::valuesMatch(message.values, method->argumentTypes, true))
            return false;
        lock.unlock();
        _queue->async([self = shared_from_this(), request = std::move(message)] { self->perform(request); });
        return true;
    }
    auto it = _pending.find(message.identifier);
    // A reply must answer a request still waiting. With requests 1 and 2 pending, reply 2 may come
    // first, but a second reply 2 finds no entry and closes the connection.
    if (it == _pending.end() || !_remoteObjectInterface)
        return false;
    const NSXPCMethod* method = _remoteObjectInterface->method(it->second.selector);
    if (!method || !NSXPCInterface::valuesMatch(message.values, method->replyTypes, false))
        return false;
    NSXPCReplyBlock reply = std::move(it->second.reply);
    _pending.erase(it);
    lock.unlock();
    _queue->async([reply = std::move(reply), values = std::move(message.values)]() mutable {
        reply(std::move(values));
    });
    return true;
}

// Runs on the queue, later than the check in handleMessage, so interface and object are read
// again. The local copies keep both alive through the call without holding the lock.
void NSXPCConnection::perform(const XPCMessage& request) {
    std::shared_ptr<NSXPCInterface> interface;
    std::shared_ptr<void> object;
    {
        std::lock_guard lock(_mutex);
        interface = _exportedInterface;
        object = _exportedObject;
    }
    if (!interface || !object)
        return;
    const NSXPCMethod* method = interface->method(request.selector);
    if (!method)
        return;
    // Shared by all copies of the reply block, and atomic because the exported object may reply
    // from any thread. The first reply uses it up even if its values are then rejected.
    auto replied = std::make_shared<std::atomic<bool>>(false);
    NSXPCReplyBlock reply = [weak = weak_from_this(), identifier = request.identifier, replied,
                             types = method->replyTypes,
                             selector = request.selector](std::vector<NSXPCValue> values) {
        if (replied->exchange(true)) {
            NSLog("NSXPCConnection: a second reply to " + selector + " was dropped");
            return;
        }
        if (!NSXPCInterface::valuesMatch(values, types, false)) {
            NSLog("NSXPCConnection: a reply to " + selector + " that doesn't fit its interface was dropped");
            return;
        }
        if (auto self = weak.lock())
            self->sendReply(identifier, std::move(values));
    };
    interface->protocol().invoke(object, request.selector, request.values, std::move(reply));
}

void NSXPCConnection::sendReply(std::uint32_t identifier, std::vector<NSXPCValue> values) {
    XPCMessage message;
    message.kind = XPCMessage::Kind::reply;
    message.identifier = identifier;
    message.values = std::move(values);
    std::shared_ptr<XPCSocketHandle> socket;
    {
        std::lock_guard lock(_mutex);
        socket = _socket;
    }
    if (!socket)
        return;
    // Replies and requests can be written from different threads; this lock keeps their frames
    // from mixing on the stream.
    std::lock_guard writing(_writeMutex);
    writeAll(socket->fd(), encodeFrame(message));
}

// Returns null without a remote interface or a proxy maker. The proxy holds the connection weakly,
// so once it is gone there is no queue left and the error handler runs directly on the calling
// thread.
std::shared_ptr<void> NSXPCConnection::makeRemoteObjectProxy(ErrorHandler errorHandler) {
    auto interface = remoteObjectInterface();
    if (!interface || !interface->protocol().makeProxy)
        return nullptr;
    return interface->protocol().makeProxy(
        [weak = weak_from_this(), errorHandler](const std::string& selector,
                                                std::vector<NSXPCValue> arguments, NSXPCReplyBlock reply) {
            if (auto self = weak.lock())
                self->sendMessage(selector, std::move(arguments), std::move(reply), errorHandler);
            else if (errorHandler)
                errorHandler(connectionInvalidError());
        });
}

void NSXPCConnection::sendMessage(const std::string& selector, std::vector<NSXPCValue> arguments,
                                  NSXPCReplyBlock reply, ErrorHandler errorHandler) {
    std::unique_lock lock(_mutex);
    const NSXPCMethod* method = _remoteObjectInterface ? _remoteObjectInterface->method(selector) : nullptr;
    if (!method || !NSXPCInterface::valuesMatch(arguments, method->argumentTypes, true)) {
        lock.unlock();
        NSLog("NSXPCConnection: " + selector + " doesn't fit the remote interface of " + _serviceName);
        if (errorHandler)
            _queue->async([errorHandler] { errorHandler(connectionInvalidError()); });
        return;
    }
    // Checked under the same lock that finish() takes, so a request is either refused here or
    // entered in time for finish() to fail it.
    if (_state != State::resumed) {
        lock.unlock();
        if (errorHandler)
            _queue->async([errorHandler] { errorHandler(connectionInvalidError()); });
        return;
    }
    XPCMessage message;
    message.kind = XPCMessage::Kind::request;
    message.identifier = _nextIdentifier++;
    message.selector = selector;
    message.values = std::move(arguments);
    // Entered before the frame is written, since the reply can reach the reader before writeAll
    // returns.
    _pending.emplace(message.identifier, Pending{selector, std::move(reply), std::move(errorHandler)});
    auto socket = _socket;
    std::string frame = encodeFrame(message);
    lock.unlock();
    std::lock_guard writing(_writeMutex);
    // A failed write ends the stream; the reader then fails the pending replies.
    if (!writeAll(socket->fd(), frame))
        socket->shutdown();
}

void NSXPCConnection::readingDidEnd(bool malformed) {
    if (malformed)
        NSLog("NSXPCConnection: closing a connection of " + _serviceName + " after a malformed message");
    // Queued after every message already read, so those still run and reply first.
    _queue->async([self = shared_from_this()] { self->finish(); });
}

// Everything to be called or released is moved out under the lock and used after it, because
// handlers and the exported object's destructor may call back into this connection and _mutex is
// not recursive. Pending calls fail first, then the invalidation handler runs, then the object is
// released and the listener told.
void NSXPCConnection::finish() {
    std::function<void()> invalidationHandler;
    std::map<std::uint32_t, Pending> pending;
    std::shared_ptr<void> exportedObject;
    {
        std::lock_guard lock(_mutex);
        if (_finished)
            return;
        _finished = true;
        _state = State::invalidated;
        if (_socket)
            _socket->shutdown();
        invalidationHandler = std::move(_invalidationHandler);
        pending.swap(_pending);
        exportedObject = std::move(_exportedObject);
    }
    for (auto& [identifier, entry] : pending)
        if (entry.errorHandler)
            entry.errorHandler(connectionInvalidError());
    if (invalidationHandler)
        invalidationHandler();
    exportedObject.reset();
    // Empty on the connecting side. The queued block still holds the connection, so the pointer is
    // valid during this call.
    if (auto listener = _listener.lock())
        listener->connectionDidFinish(this);
}
