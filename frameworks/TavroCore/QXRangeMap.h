#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Which bytes of a partial file are on disk, and which version of the remote file they
// belong to. A transfer over several connections keeps it beside the partial file as
// "<partial>.ranges", so that after an interruption, even the end of the process, it
// asks only for what is missing. A map only ever claims bytes already flushed to disk.
struct QXRangeMap {
    struct Range {
        std::int64_t start = 0;
        std::int64_t end = 0; // one past the last byte
        friend bool operator==(const Range&, const Range&) = default;
    };

    std::int64_t totalBytes = 0;
    std::optional<std::string> entityTag;
    std::optional<std::string> lastModified;
    // Ascending, disjoint and never touching.
    std::vector<Range> ranges;

    // Where the map of a partial file lies; whoever deletes a partial file deletes this too.
    static std::string path(const std::string& partialPath);
    // The map of a partial file of `partialSize` bytes; nothing when there is none, when it
    // is damaged, or when it claims more than the file holds.
    static std::optional<QXRangeMap> read(const std::string& partialPath, std::int64_t partialSize);
    // Replaces the stored map atomically (temporary file, fsync, rename, fsync of the folder).
    // 0, or the errno of the step that failed.
    int write(const std::string& partialPath) const;
    // Deletes the stored map and a temporary one a killed write may have left; 0 or errno.
    static int remove(const std::string& partialPath);

    // A header value fit to be stored and sent back: short, no control characters.
    static bool isStorableValue(std::string_view value);

    std::string serialized() const;
    static std::optional<QXRangeMap> parse(std::string_view text);

    friend bool operator==(const QXRangeMap&, const QXRangeMap&) = default;
};
