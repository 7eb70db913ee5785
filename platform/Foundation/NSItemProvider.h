#pragma once

#include <Foundation/NSError.h>
#include <Foundation/NSObject.h>
#include <Foundation/URL.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One attachment of a shared item: a link, a file or text, loaded on request as an
// object of a class (URL or text). Loads complete on a thread of DispatchQueue::global().
class NSItemProvider : public NSObject {
public:
    explicit NSItemProvider(URL url) : _object(std::move(url)) {}
    explicit NSItemProvider(std::string text) : _object(std::move(text)) {}

    // "public.file-url", "public.url" or "public.plain-text".
    std::vector<std::string> registeredTypeIdentifiers() const;

    template <class T>
    using LoadHandler = std::function<void(std::optional<T> object, std::optional<NSError> error)>;
    // T is URL or std::string. A URL loads from a link or a file only; text loads from any
    // provider (a link gives its absolute string).
    template <class T> bool canLoadObject() const;
    template <class T> void loadObject(LoadHandler<T> completion) const;

    // "<NSItemProvider: 0x…> {types = (\n    \"public.url\"\n)}"; never the content.
    std::string description() const;

private:
    std::variant<URL, std::string> _object;
};

template <> bool NSItemProvider::canLoadObject<URL>() const;
template <> bool NSItemProvider::canLoadObject<std::string>() const;
template <> void NSItemProvider::loadObject<URL>(LoadHandler<URL> completion) const;
template <> void NSItemProvider::loadObject<std::string>(LoadHandler<std::string> completion) const;

// "(\n    first,\n    second\n)", each item's description on a line, "(\n)" when empty.
std::string description(const std::vector<std::shared_ptr<NSItemProvider>>& providers);

namespace platform {

// The work of an app extension that its process waits for before it ends: item-provider
// loads with their completions, and the completion handlers of finished requests.
struct ExtensionWork {
    static void begin();
    static void end();
    // Blocks until no such work is in flight.
    static void waitUntilDone();
};

} // namespace platform
