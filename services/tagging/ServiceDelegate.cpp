/*
 * Compares the peer's effective user with the service's own, then gives the connection its
 * interface and object. Resuming comes last, so that requests find both in place.
 */
#include <tagging/ServiceDelegate.h>

#include <tagging/Tagsmith.h>

#include <XPC/NSXPCConnection.h>
#include <XPC/NSXPCInterface.h>

#include <Foundation/Log.h>

#include <unistd.h>

bool ServiceDelegate::listenerShouldAcceptNewConnection(
    const std::shared_ptr<NSXPCListener>&, const std::shared_ptr<NSXPCConnection>& newConnection) {
    if (newConnection->effectiveUserIdentifier() != ::geteuid()) {
        NSLog("ServiceDelegate: refused a connection of user " +
              std::to_string(newConnection->effectiveUserIdentifier()));
        return false;
    }
    newConnection->setExportedInterface(NSXPCInterface::interfaceWithProtocol(TagsmithProtocol::protocol()));
    // Held as the protocol type because protocol()'s invoke casts the untyped object back to
    // exactly that.
    std::shared_ptr<TagsmithProtocol> exportedObject = std::make_shared<Tagsmith>();
    newConnection->setExportedObject(exportedObject);
    newConnection->resume();
    return true;
}
