#pragma once

#include <Foundation/PropertyList.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What the desktop says about applications, read from its XDG files: the default
// application of a MIME type (mimeapps.list) and the program its desktop entry runs.
struct DesktopApplications {
    // The executable of the desktop's default application for "x-scheme-handler/<scheme>":
    // the first listed entry that exists and runs a program that can be found.
    static std::optional<std::string> defaultApplicationExecutable(const std::string& scheme);

    // The desktop-entry identifiers that the [Default Applications] section of one
    // mimeapps.list names for `mimeType`, in order.
    static std::vector<std::string> defaultEntries(std::string_view mimeAppsList, std::string_view mimeType);
    // The program of the entry's Exec line (its first word, unquoted), if the entry has one.
    static std::optional<std::string> entryProgram(std::string_view desktopEntry);

    // The mimeapps.list files in the order the desktop reads them, and the folders that hold
    // desktop entries.
    static std::vector<std::string> mimeAppsListPaths();
    static std::vector<std::string> applicationFolders();
};

// The URL schemes that an Info.plist declares (CFBundleURLTypes, CFBundleURLSchemes), in
// lower case.
std::set<std::string> declaredURLSchemes(const PropertyListValue::Dictionary& infoDictionary);

} // namespace platform
