/*
 * Carries setArtist over a connection: the proxy packs a client's arguments into a list of values
 * and sends it, and invoke unpacks such a list and calls the real object. The order and types of
 * the values must agree in the proxy, the method table and invoke.
 */
#include <tagging/TagsmithProtocol.h>

namespace {

// A value of any other type gives nullopt too, not just the monostate that xpcValue writes for an
// absent argument.
template <class T> std::optional<T> optionalValue(const NSXPCValue& value) {
    if (const T* v = std::get_if<T>(&value))
        return *v;
    return std::nullopt;
}

template <class T> NSXPCValue xpcValue(const std::optional<T>& value) {
    if (value)
        return *value;
    return std::monostate{};
}

// What a client's calls turn into: one message per call, its reply handed to the block.
class TagsmithProtocolProxy final : public TagsmithProtocol {
public:
    explicit TagsmithProtocolProxy(NSXPCSendBlock send) : _send(std::move(send)) {}

    void setArtist(const std::optional<std::string>& artist, const std::optional<URL>& coverURL,
                   const std::optional<URL>& fileURL, const std::function<void(bool)>& reply) override {
        _send(setArtistSelector, {xpcValue(artist), xpcValue(coverURL), xpcValue(fileURL)},
              [reply](std::vector<NSXPCValue> values) {
                  // With no reply given, the values are not looked at; otherwise an empty list or
                  // a first value that is not a bool throws.
                  if (reply)
                      reply(std::get<bool>(values.at(0)));
              });
    }

private:
    NSXPCSendBlock _send;
};

} // namespace

NSXPCProtocol TagsmithProtocol::protocol() {
    NSXPCProtocol protocol;
    protocol.name = "TagsmithProtocol";
    protocol.methods = {{setArtistSelector,
                         {NSXPCValueType::string, NSXPCValueType::url, NSXPCValueType::url},
                         {NSXPCValueType::boolean}}};
    protocol.invoke = [](const std::shared_ptr<void>& object, const std::string& selector,
                         const std::vector<NSXPCValue>& arguments, NSXPCReplyBlock reply) {
        // The size check keeps the three indexed reads below in range.
        if (selector != setArtistSelector || arguments.size() != 3)
            return;
        auto tagsmith = std::static_pointer_cast<TagsmithProtocol>(object);
        tagsmith->setArtist(optionalValue<std::string>(arguments[0]), optionalValue<URL>(arguments[1]),
                            optionalValue<URL>(arguments[2]),
                            [reply = std::move(reply)](bool result) { reply({result}); });
    };
    protocol.makeProxy = [](NSXPCSendBlock send) -> std::shared_ptr<void> {
        // Converted to TagsmithProtocol before the type is erased, so that a cast from void back
        // to that type is valid.
        std::shared_ptr<TagsmithProtocol> proxy = std::make_shared<TagsmithProtocolProxy>(std::move(send));
        return proxy;
    };
    return protocol;
}
