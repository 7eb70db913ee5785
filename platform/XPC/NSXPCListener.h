#pragma once

#include <XPC/NSXPCListenerDelegate.h>

#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <thread>

class NSXPCConnection;

// Accepts connections to a service on a Unix-domain socket named after the service in the
// user's runtime folder (folder 0700, socket 0600). Only peers of the same user are taken;
// others are refused and logged. Each accepted connection goes to the delegate, which
// configures and resumes it.
class NSXPCListener : public std::enable_shared_from_this<NSXPCListener> {
public:
    // The listener of this process's service, named by the service's bundle identifier,
    // which whoever starts the service hands over in XPC_SERVICE_NAME. Its resume()
    // serves on the calling thread and never returns; a service that cannot listen ends
    // the process.
    static std::shared_ptr<NSXPCListener> serviceListener();

    // A listener of the named service that this process serves beside its other work:
    // resume() starts listening and returns.
    explicit NSXPCListener(std::string serviceName);
    ~NSXPCListener();
    NSXPCListener(const NSXPCListener&) = delete;
    NSXPCListener& operator=(const NSXPCListener&) = delete;

    const std::string& serviceName() const { return _serviceName; }
    void setDelegate(std::weak_ptr<NSXPCListenerDelegate> delegate);
    std::shared_ptr<NSXPCListenerDelegate> delegate() const;

    // Binds the socket; once it returns, clients can connect. Failures are logged.
    void resume();
    // Stops accepting, removes the socket and closes the connections it accepted.
    void invalidate();

private:
    friend class NSXPCConnection;
    NSXPCListener(std::string serviceName, bool isServiceListener);
    bool startListening();
    void acceptConnections();
    void accept(int fd);
    void connectionDidFinish(const NSXPCConnection* connection);

    const std::string _serviceName;
    const bool _isServiceListener;
    mutable std::mutex _mutex;
    std::weak_ptr<NSXPCListenerDelegate> _delegate;
    bool _resumed = false;
    bool _invalidated = false;
    int _listenFD = -1;
    int _wakeFDs[2] = {-1, -1};
    std::string _socketPath;
    dev_t _socketDevice = 0;
    ino_t _socketInode = 0;
    std::thread _acceptor;
    std::set<std::shared_ptr<NSXPCConnection>> _connections;
};
