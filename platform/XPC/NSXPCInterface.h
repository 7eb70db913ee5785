#pragma once

#include <Foundation/URL.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// One argument or reply value as it crosses a connection: nil, text, a URL or a Boolean.
using NSXPCValue = std::variant<std::monostate, std::string, URL, bool>;

enum class NSXPCValueType : std::uint8_t { string = 1, url = 2, boolean = 3 };

// One method of a protocol: its selector, the types of its arguments (any of them may be
// nil) and the types of the values its reply block takes (never nil).
struct NSXPCMethod {
    std::string selector;
    std::vector<NSXPCValueType> argumentTypes;
    std::vector<NSXPCValueType> replyTypes;
};

using NSXPCReplyBlock = std::function<void(std::vector<NSXPCValue>)>;
// Sends one message to the remote object; the reply block runs when its reply arrives.
using NSXPCSendBlock = std::function<void(const std::string& selector, std::vector<NSXPCValue> arguments,
                                          NSXPCReplyBlock reply)>;

// A protocol as a connection sees it. The protocol's own code supplies the two bridges
// between its C++ methods and messages: `invoke` calls a method of an exported object
// (given as a pointer to the protocol type) with decoded arguments, and `makeProxy`
// builds an object of the protocol type whose methods send messages.
struct NSXPCProtocol {
    std::string name;
    std::vector<NSXPCMethod> methods;
    std::function<void(const std::shared_ptr<void>& object, const std::string& selector,
                       const std::vector<NSXPCValue>& arguments, NSXPCReplyBlock reply)>
        invoke;
    std::function<std::shared_ptr<void>(NSXPCSendBlock send)> makeProxy;
};

// The interface of an exported or remote object, built from its protocol.
class NSXPCInterface {
public:
    static std::shared_ptr<NSXPCInterface> interfaceWithProtocol(NSXPCProtocol protocol);

    explicit NSXPCInterface(NSXPCProtocol protocol) : _protocol(std::move(protocol)) {}

    const NSXPCProtocol& protocol() const { return _protocol; }
    // The method of that selector, or null.
    const NSXPCMethod* method(std::string_view selector) const;
    // Whether values fit the types: same count, and each value nil or of its type (or,
    // when `allowNil` is false, always of its type).
    static bool valuesMatch(const std::vector<NSXPCValue>& values, const std::vector<NSXPCValueType>& types,
                            bool allowNil);

private:
    NSXPCProtocol _protocol;
};
