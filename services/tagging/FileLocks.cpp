/*
 * Counts a caller into the path's entry under the table mutex, then waits on the entry's own mutex
 * outside it, so waiting for one file does not hold up callers of another. The last user out
 * removes the entry.
 */
#include <tagging/FileLocks.h>

#include <filesystem>

const std::shared_ptr<FileLocks>& FileLocks::shared() {
    static const std::shared_ptr<FileLocks>& locks =
        *new std::shared_ptr<FileLocks>(std::make_shared<FileLocks>());
    return locks;
}

std::string FileLocks::key(const std::string& path) {
    std::error_code error;
    auto canonical = std::filesystem::weakly_canonical(path, error);
    // When resolving fails, the path is only normalised as text and its links stay unresolved.
    if (error)
        return std::filesystem::path(path).lexically_normal().string();
    return canonical.string();
}

std::shared_ptr<void> FileLocks::lock(const std::string& path) {
    std::string name = key(path);
    Entry* entry;
    {
        std::lock_guard lock(_mutex);
        auto& slot = _entries[name];
        if (!slot)
            slot = std::make_unique<Entry>();
        entry = slot.get();
        // Counted before waiting, so a holder's release cannot erase an entry that someone waits
        // on.
        ++entry->users;
    }
    entry->mutex.lock();
    // The shared table outlives every holder: it is never destroyed before the process ends.
    return std::shared_ptr<void>(entry, [this, name](void* held) {
        auto* e = static_cast<Entry*>(held);
        // Unlocked while still counted, which keeps the entry alive until the mutex is free.
        e->mutex.unlock();
        std::lock_guard lock(_mutex);
        if (--e->users == 0)
            _entries.erase(name);
    });
}

std::size_t FileLocks::useCount(const std::string& path) const {
    std::lock_guard lock(_mutex);
    auto it = _entries.find(key(path));
    return it == _entries.end() ? 0 : it->second->users;
}
