/*
 * Holds state shared by the whole process in one UGECore object. Options live in QXPreferences as
 * JSON and are decoded anew on every read, while the current address and the providers live in
 * memory under _mutex and are handed out as copies.
 */
#include <TavroCore/UGECore.h>

#include <QXCore/QXPreferences.h>

#include <fmt/format.h>

namespace {
const char* const optionsKey = "UGECoreOptions";
} // namespace

void to_json(JSON& json, const UGECore::Options& o) {
    json = JSON{{"collapseHLSItems", o.collapseHLSItems},
                {"includeCompatibilityLayer", o.includeCompatibilityLayer},
                {"isMuted", o.isMuted},
                {"showsSidebar", o.showsSidebar},
                {"userAgent", o.userAgent}};
}

void from_json(const JSON& json, UGECore::Options& o) {
    // The value already in the struct is the fallback: decoding {"isMuted": true} into default
    // options changes isMuted alone. A new option needs a line here and in to_json under the same
    // key.
    o.collapseHLSItems = json.value("collapseHLSItems", o.collapseHLSItems);
    o.includeCompatibilityLayer = json.value("includeCompatibilityLayer", o.includeCompatibilityLayer);
    o.isMuted = json.value("isMuted", o.isMuted);
    o.showsSidebar = json.value("showsSidebar", o.showsSidebar);
    o.userAgent = json.value("userAgent", o.userAgent);
}

std::string UGECore::Options::description() const {
    return fmt::format(
        "Options(collapseHLSItems: {}, includeCompatibilityLayer: {}, isMuted: {}, showsSidebar: {}, "
        "userAgent: \"{}\")",
        collapseHLSItems, includeCompatibilityLayer, isMuted, showsSidebar, userAgent);
}

const std::shared_ptr<UGECore>& UGECore::shared() {
    // The pointer is allocated and never deleted, so the object outlives static destruction and
    // can still be used by code that runs at exit.
    static const auto& core = *new auto(std::make_shared<UGECore>());
    return core;
}

UGECore::Options UGECore::options() const {
    // Without a decoded value the defaults are returned. To change one option, read them all,
    // alter the copy and pass it to setOptions.
    return QXPreferences::shared()->decode<Options>(optionsKey).value_or(Options{});
}

void UGECore::setOptions(const Options& options) {
    QXPreferences::shared()->encode(options, optionsKey);
}

std::optional<URL> UGECore::currentURL() const {
    std::lock_guard lock(_mutex);
    return _currentURL;
}

void UGECore::setCurrentURL(std::optional<URL> url) {
    std::lock_guard lock(_mutex);
    _currentURL = std::move(url);
}

UGECore::Providers UGECore::providers() const {
    std::lock_guard lock(_mutex);
    // The copy is made under the lock, so a caller can use its providers without holding the mutex
    // while another thread replaces them.
    return _providers;
}

void UGECore::setProviders(Providers providers) {
    std::lock_guard lock(_mutex);
    _providers = std::move(providers);
}
