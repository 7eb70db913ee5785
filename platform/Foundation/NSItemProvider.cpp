/*
 * Loads a held URL or text as the class that the caller asks for, and counts the extension work
 * still in flight. Both loads copy what they need out of the provider first and complete on the
 * global queue, so the provider may be gone by then. Each load calls ExtensionWork::begin() on the
 * calling thread and end() after its completion, which is what waitUntilDone() relies on.
 */
#include <Foundation/NSItemProvider.h>

#include <Foundation/DispatchQueue.h>

#include <condition_variable>
#include <fmt/format.h>
#include <mutex>

namespace {

const char* const itemProviderErrorDomain = "NSItemProviderErrorDomain";
constexpr long unavailableCoercionError = -1000;

struct WorkCount {
    std::mutex mutex;
    std::condition_variable idle;
    long running = 0;
};
WorkCount& workCount() {
    // Allocated once and never freed, so that queue threads calling end() during process exit
    // still find a live mutex.
    static WorkCount* count = new WorkCount;
    return *count;
}

} // namespace

namespace platform {

void ExtensionWork::begin() {
    std::lock_guard lock(workCount().mutex);
    ++workCount().running;
}

void ExtensionWork::end() {
    auto& count = workCount();
    std::lock_guard lock(count.mutex);
    // Only the drop to zero wakes the waiters: with two loads running, the first end() leaves 1
    // and stays silent.
    if (--count.running == 0)
        count.idle.notify_all();
}

void ExtensionWork::waitUntilDone() {
    auto& count = workCount();
    std::unique_lock lock(count.mutex);
    // The count is checked before sleeping, so this returns at once when nothing runs.
    count.idle.wait(lock, [&] { return count.running == 0; });
}

} // namespace platform

std::vector<std::string> NSItemProvider::registeredTypeIdentifiers() const {
    if (auto* url = std::get_if<URL>(&_object))
        return {url->isFileURL() ? "public.file-url" : "public.url"};
    return {"public.plain-text"};
}

template <> bool NSItemProvider::canLoadObject<URL>() const {
    return std::holds_alternative<URL>(_object);
}

template <> bool NSItemProvider::canLoadObject<std::string>() const {
    return true;
}

template <> void NSItemProvider::loadObject<URL>(LoadHandler<URL> completion) const {
    std::optional<URL> url;
    if (auto* held = std::get_if<URL>(&_object))
        url = *held;
    auto type = registeredTypeIdentifiers().front();
    platform::ExtensionWork::begin();
    DispatchQueue::global().async([url, type, completion = std::move(completion)] {
        // The completion gets either the URL or the error, never both. Held text is not parsed,
        // even if it looks like a link.
        if (url)
            completion(url, std::nullopt);
        else
            completion(std::nullopt,
                       NSError(itemProviderErrorDomain, unavailableCoercionError,
                               fmt::format("Cannot load an object of the URL class from “{}”.", type)));
        platform::ExtensionWork::end();
    });
}

template <> void NSItemProvider::loadObject<std::string>(LoadHandler<std::string> completion) const {
    auto* url = std::get_if<URL>(&_object);
    // The variant has two alternatives, so without a URL std::get finds the string.
    std::string text = url ? url->absoluteString() : std::get<std::string>(_object);
    platform::ExtensionWork::begin();
    DispatchQueue::global().async([text = std::move(text), completion = std::move(completion)] {
        completion(text, std::nullopt);
        platform::ExtensionWork::end();
    });
}

std::string NSItemProvider::description() const {
    return fmt::format("<NSItemProvider: {}> {{types = (\n    \"{}\"\n)}}", static_cast<const void*>(this),
                       registeredTypeIdentifiers().front());
}

std::string description(const std::vector<std::shared_ptr<NSItemProvider>>& providers) {
    std::string text = "(\n";
    for (std::size_t i = 0; i < providers.size(); ++i)
        text += "    " + providers[i]->description() + (i + 1 < providers.size() ? ",\n" : "\n");
    return text + ")";
}
