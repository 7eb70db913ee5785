#pragma once

#include <functional>
#include <optional>
#include <string>

// Gives a finished file its final name without ever replacing another file.
struct QXFileMover {
    struct Move {
        std::optional<std::string> path; // where the file now is
        int error = 0;                   // errno when it could not be moved
    };

    // Renames `from` to `name` in `folder`, or to the first free numbered form of it
    // ("name 2.ext", …); `replaceablePath`, when given, is the one file that may be
    // replaced (the file being superseded). The folder is synced afterwards, so that the
    // rename survives a power failure. `willMove` hears each name just before it is tried
    // (to record it durably first).
    static Move moveToFreeName(const std::string& from, const std::string& folder, const std::string& name,
                               const std::optional<std::string>& replaceablePath = std::nullopt,
                               const std::function<void(const std::string&)>& willMove = {});

    // Flushes a folder's entries to disk (after a rename or removal in it).
    static void syncFolder(const std::string& folder);
};
