#pragma once

#include <memory>

class NSXPCConnection;
class NSXPCListener;

// Decides about each new connection of a listener: configures and resumes it and answers
// true to keep it, or answers false to have it closed.
class NSXPCListenerDelegate {
public:
    virtual ~NSXPCListenerDelegate() = default;
    virtual bool listenerShouldAcceptNewConnection(const std::shared_ptr<NSXPCListener>& listener,
                                                   const std::shared_ptr<NSXPCConnection>& newConnection) = 0;
};
