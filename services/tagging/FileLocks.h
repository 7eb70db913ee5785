#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>

// Locks keyed by a file's path, so that requests from different connections on one file
// run one after another (an interleaved open-edit-save would lose or corrupt a write)
// while requests on different files run at the same time. Paths are compared after
// resolving symbolic links and "..", so two spellings of one file share a lock.
class FileLocks {
public:
    static const std::shared_ptr<FileLocks>& shared();

    // Waits until no one else holds the file, and holds it until the result is released.
    [[nodiscard]] std::shared_ptr<void> lock(const std::string& path);
    // Holders and waiters of the file right now.
    std::size_t useCount(const std::string& path) const;

    static std::string key(const std::string& path);

private:
    struct Entry {
        std::mutex mutex;
        std::size_t users = 0;
    };
    mutable std::mutex _mutex;
    std::map<std::string, std::unique_ptr<Entry>> _entries;
};
