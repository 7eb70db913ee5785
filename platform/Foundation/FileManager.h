#pragma once

#include <Foundation/Data.h>
#include <Foundation/Date.h>
#include <Foundation/NSError.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class URL;

struct FileAttributes {
    enum class FileType { regular, directory, symbolicLink, other };
    FileType type = FileType::other;
    std::uint64_t size = 0;
    Date modificationDate;
    Date creationDate; // the modification date where the file system keeps no birth time
    unsigned posixPermissions = 0;
};

// The file system, by path. Failing operations throw NSError in the Cocoa domain with the
// file's name in the text (codes as Foundation's: 4, 256, 257, 260, 512, 513, 516, 640).
class FileManager {
public:
    static const std::shared_ptr<FileManager>& defaultManager();

    bool fileExists(const std::string& path, bool* isDirectory = nullptr) const;
    void createDirectory(const std::string& path, bool withIntermediateDirectories = true) const;
    // Removes a file or a whole folder tree.
    void removeItem(const std::string& path) const;
    // Both fail when something already exists at `toPath`.
    void moveItem(const std::string& path, const std::string& toPath) const;
    void copyItem(const std::string& path, const std::string& toPath) const;
    // Names of the entries, sorted.
    std::vector<std::string> contentsOfDirectory(const std::string& path) const;
    // Of the item itself; a symbolic link is not followed.
    FileAttributes attributesOfItem(const std::string& path) const;
    std::optional<Data> contents(const std::string& path) const;
    // Writes the file atomically; false when it could not be written.
    bool createFile(const std::string& path, const Data& data) const;
    std::string temporaryDirectory() const;
};

// The bytes of a file URL. Throws NSError.
Data dataContentsOfURL(const URL& url);
// Writes `data` to a file URL; atomically means a temporary file in the same folder, flushed
// to disk and renamed over the target, so readers see the old or the new file, never a part.
// Throws NSError.
void writeData(const Data& data, const URL& url, bool atomically = true);

namespace platform {
// The NSError that Foundation gives for a failed read or write of `path` with `error` (errno).
NSError fileReadError(const std::string& path, int error);
NSError fileWriteError(const std::string& path, int error);
// Atomic write by path: temporary file beside it, fsync, rename. Throws NSError. The file
// gets `permissions` when given (it never has wider ones while it is written), else the
// mode an ordinary new file would get.
void writeFileAtomically(const std::string& path, const Data& data,
                         std::optional<unsigned> permissions = std::nullopt);
} // namespace platform

namespace platform {
// Renames a damaged file to "<path>.corrupt-<date>" (numbered when taken), never replacing
// another file, so that nothing is lost when a fresh one takes its place. The new path, or
// nothing when it could not be moved.
std::optional<std::string> moveAsideDamagedFile(const std::string& path);
} // namespace platform
