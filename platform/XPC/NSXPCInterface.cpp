/*
 * Looks up a protocol's methods by selector and checks a message's values against the types a
 * method declares. The connection uses both to decide whether a message may be sent or delivered.
 */
#include <XPC/NSXPCInterface.h>

std::shared_ptr<NSXPCInterface> NSXPCInterface::interfaceWithProtocol(NSXPCProtocol protocol) {
    return std::make_shared<NSXPCInterface>(std::move(protocol));
}

// The result points into this interface's own method list, so it is valid only while the interface
// lives.
const NSXPCMethod* NSXPCInterface::method(std::string_view selector) const {
    for (const auto& m : _protocol.methods)
        if (m.selector == selector)
            return &m;
    return nullptr;
}

bool NSXPCInterface::valuesMatch(const std::vector<NSXPCValue>& values,
                                 const std::vector<NSXPCValueType>& types, bool allowNil) {
    if (values.size() != types.size())
        return false;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto& v = values[i];
        // A nil has no type of its own: it fits any declared type when allowNil is set, and
        // otherwise fails the whole list.
        if (std::holds_alternative<std::monostate>(v)) {
            if (!allowNil)
                return false;
            continue;
        }
        switch (types[i]) {
        case NSXPCValueType::string:
            if (!std::holds_alternative<std::string>(v))
                return false;
            break;
        case NSXPCValueType::url:
            if (!std::holds_alternative<URL>(v))
                return false;
            break;
        case NSXPCValueType::boolean:
            if (!std::holds_alternative<bool>(v))
                return false;
            break;
        }
    }
    return true;
}
