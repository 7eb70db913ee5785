/*
 * Carries data from a user's real home folder into the places the running application uses,
 * guarded by a stored flag. The entry point copies the Application Support folder first, then,
 * except for the store edition, imports the old property list into the standard defaults. Both
 * steps catch and log NSError instead of passing it on, so a failure in one does not stop the
 * other or the setting of the flag.
 */
#include "utils/SandboxMigration.h"

#include <Foundation/FileManager.h>
#include <Foundation/NSPathUtilities.h>
#include <Foundation/JSON.h>
#include <Foundation/NSError.h>
#include <Foundation/Paths.h>
#include <Foundation/PropertyList.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXFileManagerDirectories.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>

namespace {

const char* const didPerformKey = "QXDidPerformSandboxMigration";
// The folder that holds the users' real home folders; a setting so that it can be moved.
const char* const usersFolderKey = "QXSandboxMigrationUsersFolder";

// The size check must come first: without it the unsigned subtraction would wrap for a short
// identifier. For "ab-stallery", 11 characters, the comparison starts at index 2 and covers the 9
// of the suffix.
bool isStoreEdition(const std::string& bundleIdentifier) {
    static const std::string suffix = "-stallery";
    return bundleIdentifier.size() >= suffix.size() &&
           bundleIdentifier.compare(bundleIdentifier.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The user's real home folder, outside the application's container.
std::string realHome() {
    // The value gets a trailing slash if it lacks one, so "/Volumes/Homes" and user "ann" give
    // "/Volumes/Homes/ann". Emptiness is tested first because back() on an empty string is
    // undefined.
    auto usersFolder = QXPreferences::shared()->value<std::string>(usersFolderKey).value_or("/Users/");
    if (!usersFolder.empty() && usersFolder.back() != '/')
        usersFolder += '/';
    return usersFolder + NSUserName();
}

// Used only for the log message about an unexpected top-level type; std::visit picks the overload
// for the alternative held, so a new alternative needs its own.
std::string typeName(const PropertyListValue& value) {
    struct Namer {
        std::string operator()(bool) const { return "Bool"; }
        std::string operator()(std::int64_t) const { return "Int"; }
        std::string operator()(double) const { return "Double"; }
        std::string operator()(const std::string&) const { return "String"; }
        std::string operator()(const Date&) const { return "Date"; }
        std::string operator()(const Data&) const { return "Data"; }
        std::string operator()(const PropertyListValue::Array&) const { return "Array<Any>"; }
        std::string operator()(const PropertyListValue::Dictionary&) const { return "Dictionary<String, Any>"; }
    };
    return std::visit(Namer{}, value.storage());
}

std::string describe(const PropertyListValue& value) {
    return jsonFromPropertyList(value).dump();
}

} // namespace

void SandboxMigration::performIfNecessary() {
    // The flag is read first and written last, so a run cut short before the end is repeated at
    // the next call.
    if (QXPreferences::shared()->boolean(didPerformKey, false))
        return;

    _migrateApplicationSupportFolder();
    if (!isStoreEdition(QXAppSetup::application())) {
        _migratePreferences();
        QXLog("Sandbox migration performed.");
    }
    // Set whatever the steps achieved: a failed migration is not tried again.
    QXPreferences::shared()->perform([](QXPreferences& store) { store.setBoolean(true, didPerformKey); });
}

void SandboxMigration::_migrateApplicationSupportFolder() {
    auto bundleIdentifier = QXAppSetup::application();
    // The store edition reads a folder named after its own identifier; other editions read the
    // fixed older name, while the destination always uses the current identifier.
    auto folderName = isStoreEdition(bundleIdentifier) ? bundleIdentifier : std::string("com.quarnby.Tavro-3");
    auto source = URL::fileURL(realHome() + "/Library/Application Support/" + folderName, true);
    auto destination = QXFileManagerDirectories::applicationSupportDirectory().appendingPathComponent(bundleIdentifier, true);
    try {
        FileManager::defaultManager()->copyItem(source.path(), destination.path());
    } catch (const NSError& error) {
        QXLog("Failed to migrate {} to {}: {}", source.path(), destination.absoluteString(), error.localizedDescription());
    }
}

void SandboxMigration::_migratePreferences() {
    auto source = URL::fileURL(realHome() + "/Library/Preferences/com.quarnby.Tavro-3.plist");
    // Used only in the failure messages; the entries themselves are written through the standard
    // defaults.
    auto destination = URL::fileURL(NSHomeDirectory() + "/Library/Preferences/com.quarnby.Tavro-4.plist");
    auto fail = [&](const NSError& error) {
        QXLog("Failed to migrate {} to {}: {}", source.absoluteString(), destination.absoluteString(),
              error.localizedDescription());
    };

    Data data;
    try {
        data = dataContentsOfURL(source);
    } catch (const NSError& error) {
        fail(error);
        return;
    }
    PropertyListValue value;
    try {
        value = PropertyListSerialization::propertyList(data);
    } catch (const NSError& error) {
        fail(error);
        return;
    }
    // A property list may have another type at the top, such as an array, which yields null here
    // and is logged as "Array<Any>" with nothing imported.
    const auto* dictionary = value.dictionaryValue();
    if (!dictionary) {
        QXLog("Failed to cast {} to [String : Any] - {}", typeName(value), describe(value));
        return;
    }
    auto defaults = UserDefaults::standard();
    // An imported entry replaces a current setting with the same key; settings absent from the old
    // file are not touched.
    for (const auto& [key, entry] : *dictionary)
        defaults->set(entry, key);
    defaults->synchronize();
}
