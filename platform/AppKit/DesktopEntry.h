#pragma once

#include <Foundation/URL.h>

#include <optional>
#include <string>
#include <vector>

namespace platform {

// Starting an application from its desktop entry, as the desktop does: the entry's Exec
// line split by its quoting rules, its field codes replaced by the files (each file one
// argument), never handed to a shell.
struct DesktopEntry {
    // Whether the path names a desktop entry (".desktop").
    static bool isDesktopEntryPath(const std::string& path);
    // The command lines that open the files with the entry: one, or one per file when the
    // Exec line takes a single file (%f, %u) and several are given. Nothing when the entry
    // cannot be read, is hidden or has no Exec line.
    static std::optional<std::vector<std::vector<std::string>>> commandLines(const std::string& entryPath,
                                                                             const std::vector<URL>& files);
    // Runs those command lines detached; false when none could be started.
    static bool launch(const std::string& entryPath, const std::vector<URL>& files);

    // Whether opening the file would run it: a regular file with an execute bit, or a
    // desktop entry by name or content.
    static bool isLaunchableFile(const std::string& path);
};

} // namespace platform
