#pragma once

#include <XPC/NSXPCListenerDelegate.h>

// Gives every connection of this user its own Tagsmith; connections of other users are
// refused, since the service rewrites files with the rights of the user it runs as.
class ServiceDelegate final : public NSXPCListenerDelegate {
public:
    bool listenerShouldAcceptNewConnection(const std::shared_ptr<NSXPCListener>& listener,
                                           const std::shared_ptr<NSXPCConnection>& newConnection) override;
};
