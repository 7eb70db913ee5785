/*
 * Keeps the settings as one property-list file in a group container and one in-memory dictionary
 * per process. The file's location is settled first, with the older group's file copied in if due;
 * only then are the contents read, and values are looked up in the dictionary by key string. A
 * changed entry reaches the file when synchronize() writes the whole dictionary back. A container,
 * copy or parse that fails with NSError does not reach the caller: reading goes on with the
 * defaults.
 */
#include "ui/preferences/SafariPreferences.h"

#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <Foundation/Paths.h>
#include <QXCore/QXLog.h>

namespace {

std::optional<std::string> containerFile(const std::string& groupIdentifier) {
    try {
        return platform::Paths::groupContainerDirectory(groupIdentifier) + "/" + SafariPreferences::fileName;
    } catch (const NSError&) {
        return std::nullopt;
    }
}

// An earlier version kept the file in the container of another group.
void copyFromOlderGroupIfDue(const std::string& path) {
    auto identifier = Bundle::main()->bundleIdentifier();
    // The process is told apart by its bundle identifier; one without an identifier is treated
    // like the extension and copies nothing.
    if (!identifier || identifier->find("Tavro-Extension") != std::string::npos)
        return;
    auto files = FileManager::defaultManager();
    // A file already here is left as it is, so settings saved since are not overwritten by older
    // ones.
    if (files->fileExists(path))
        return;
    auto older = containerFile(SafariPreferences::olderApplicationGroupIdentifier);
    if (!older)
        return;
    // The copy also fails when the older group has no file. The caller goes on with the same path
    // either way.
    try {
        files->copyItem(*older, path);
    } catch (const NSError&) {
    }
}

} // namespace

// These strings are the keys in the stored file: after a change to one, values saved under the old
// string are no longer found and the default applies.
const char* SafariPreferences::keyString(Keys key) {
    switch (key) {
    case Keys::closeTabAfterSendingLink:
        return "CloseTabAfterSendingLink";
    case Keys::hidePostprocessingContextualMenuOptions:
        return "QXSafariHidePostprocessingContextualMenuOptions";
    case Keys::sendLinksWithoutActivation:
        return "QXSafariSendLinksWithoutActivation";
    case Keys::passCookies:
        return "QXSafariPassCookiesToTavro";
    }
    return "";
}

bool SafariPreferences::defaultValue(Keys key) {
    return key == Keys::hidePostprocessingContextualMenuOptions || key == Keys::sendLinksWithoutActivation;
}

const std::optional<URL>& SafariPreferences::defaultsURL() {
    // The result is kept even when it is nothing, so a container that becomes available later is
    // noticed only by the next process.
    static const std::optional<URL> url = []() -> std::optional<URL> {
        auto path = containerFile(applicationGroupIdentifier);
        if (!path)
            return std::nullopt;
        // This comes before the URL is handed out, so defaults() reads the copied file and not a
        // missing one.
        copyFromOlderGroupIfDue(*path);
        return URL::fileURL(*path);
    }();
    return url;
}

PropertyListValue::Dictionary SafariPreferences::dictionary(const Data& contents) {
    try {
        auto value = PropertyListSerialization::propertyList(contents);
        if (auto* dictionary = value.dictionaryValue())
            return *dictionary;
    } catch (const NSError&) {
    }
    return {};
}

PropertyListValue::Dictionary& SafariPreferences::defaults() {
    // The dictionary is allocated and never destroyed, so references to it stay valid even while
    // the process exits.
    static PropertyListValue::Dictionary& values = *new PropertyListValue::Dictionary([] {
        const auto& url = defaultsURL();
        auto contents = url ? FileManager::defaultManager()->contents(url->path()) : std::nullopt;
        return contents ? dictionary(*contents) : PropertyListValue::Dictionary{};
    }());
    return values;
}

bool SafariPreferences::value(Keys key, const PropertyListValue::Dictionary& values) {
    auto found = values.find(keyString(key));
    if (found != values.end()) {
        if (auto* boolean = found->second.getIf<bool>())
            return *boolean;
        // An integer 1 gives true and 0 gives false. A 2 or a string counts as no value, so
        // passCookies would then give false and sendLinksWithoutActivation true.
        if (auto* integer = found->second.getIf<std::int64_t>(); integer && (*integer == 0 || *integer == 1))
            return *integer == 1;
    }
    return defaultValue(key);
}

bool SafariPreferences::readValue(Keys key) {
    return value(key, defaults());
}

void SafariPreferences::synchronize() {
    const auto& url = defaultsURL();
    try {
        // The missing container is thrown as an error so that it ends in the same log line as a
        // failed write.
        if (!url)
            throw NSError(NSError::CocoaErrorDomain, 4,
                          "The container of the application group is not available.");
        platform::writeFileAtomically(url->path(),
                                      PropertyListSerialization::data(PropertyListValue(defaults())));
    } catch (const NSError& error) {
        QXLog("Failed to write Safari Extension defaults: {}", error.localizedDescription());
    }
}
