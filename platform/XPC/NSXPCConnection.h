#pragma once

#include <XPC/NSXPCInterface.h>

#include <Foundation/NSError.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <thread>

class DispatchQueue;
class NSXPCListener;

namespace platform::xpc {
struct XPCMessage;
class XPCSocketHandle;
} // namespace platform::xpc

// One connection to a service over a Unix-domain socket in the user's runtime folder.
// Incoming messages run one after another on the connection's own serial queue, and so
// do reply blocks, error handlers and the invalidation handler. A message that does not
// decode or does not fit the exported interface closes the connection.
class NSXPCConnection : public std::enable_shared_from_this<NSXPCConnection> {
public:
    // Code of the error that a remote proxy's error handler receives when the connection
    // ends, or cannot be made, before the reply came.
    static constexpr long NSXPCConnectionInvalid = 4099;

    // A connection to the named service of this user; it connects on resume().
    explicit NSXPCConnection(std::string serviceName);
    ~NSXPCConnection();
    NSXPCConnection(const NSXPCConnection&) = delete;
    NSXPCConnection& operator=(const NSXPCConnection&) = delete;

    const std::string& serviceName() const { return _serviceName; }

    void setExportedInterface(std::shared_ptr<NSXPCInterface> interface);
    std::shared_ptr<NSXPCInterface> exportedInterface() const;
    // The object that incoming messages call, as a pointer to the exported protocol's
    // type (a std::shared_ptr<SomeProtocol> converted); the connection owns it until it ends.
    void setExportedObject(std::shared_ptr<void> object);
    std::shared_ptr<void> exportedObject() const;

    void setRemoteObjectInterface(std::shared_ptr<NSXPCInterface> interface);
    std::shared_ptr<NSXPCInterface> remoteObjectInterface() const;

    // An object of the remote interface's protocol whose methods send messages. P must be
    // that protocol's type. When the connection ends before a reply, the reply block is
    // never called; the error handler (if any) is called instead.
    template <class P> std::shared_ptr<P> remoteObjectProxy() {
        return std::static_pointer_cast<P>(makeRemoteObjectProxy(nullptr));
    }
    template <class P>
    std::shared_ptr<P> remoteObjectProxyWithErrorHandler(std::function<void(const NSError&)> handler) {
        return std::static_pointer_cast<P>(makeRemoteObjectProxy(std::move(handler)));
    }

    // Called once when the connection ends, from either side or for a malformed message.
    void setInvalidationHandler(std::function<void()> handler);

    void resume();
    void invalidate();

    // The process and user at the other end of the socket (0 until connected).
    pid_t processIdentifier() const;
    uid_t effectiveUserIdentifier() const;

    // An accepted socket handed over by a listener; only the listener makes one.
    class AcceptedSocket {
        friend class NSXPCListener;
        AcceptedSocket(int fd, pid_t pid, uid_t uid) : fd(fd), pid(pid), uid(uid) {}
        int fd;
        pid_t pid;
        uid_t uid;
        friend class NSXPCConnection;
    };
    NSXPCConnection(std::string serviceName, AcceptedSocket socket, std::weak_ptr<NSXPCListener> listener);

private:
    enum class State { initial, resumed, invalidated };
    using ErrorHandler = std::function<void(const NSError&)>;
    struct Pending {
        std::string selector;
        NSXPCReplyBlock reply;
        ErrorHandler errorHandler;
    };

    std::shared_ptr<void> makeRemoteObjectProxy(ErrorHandler errorHandler);
    void sendMessage(const std::string& selector, std::vector<NSXPCValue> arguments, NSXPCReplyBlock reply,
                     ErrorHandler errorHandler);
    void startReading();
    static void readMessages(std::weak_ptr<NSXPCConnection> weak,
                             std::shared_ptr<platform::xpc::XPCSocketHandle> socket);
    // False when the message breaks the protocol.
    bool handleMessage(platform::xpc::XPCMessage message);
    void perform(const platform::xpc::XPCMessage& request);
    void sendReply(std::uint32_t identifier, std::vector<NSXPCValue> values);
    void readingDidEnd(bool malformed);
    void finish();

    const std::string _serviceName;
    const std::weak_ptr<NSXPCListener> _listener;
    const bool _accepted;
    std::shared_ptr<DispatchQueue> _queue;

    mutable std::mutex _mutex;
    State _state = State::initial;
    std::shared_ptr<platform::xpc::XPCSocketHandle> _socket;
    pid_t _peerPID = 0;
    uid_t _peerUID = 0;
    std::shared_ptr<NSXPCInterface> _exportedInterface;
    std::shared_ptr<void> _exportedObject;
    std::shared_ptr<NSXPCInterface> _remoteObjectInterface;
    std::function<void()> _invalidationHandler;
    std::uint32_t _nextIdentifier = 1;
    std::map<std::uint32_t, Pending> _pending;
    bool _finished = false;
    std::thread _reader;
    std::mutex _writeMutex;
};
