#pragma once

#include <Foundation/Date.h>
#include <Foundation/URL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

// Where free-space figures come from.
class FreeDiskSpaceSource {
public:
    virtual ~FreeDiskSpaceSource() = default;
    // The bytes an unprivileged process may still write on the file system that holds
    // `path`; nothing when the path cannot be examined.
    virtual std::optional<std::uint64_t> availableBytes(const std::string& path) const = 0;
};

// The production source: statvfs(2), f_bavail blocks of f_frsize bytes.
class StatvfsFreeDiskSpaceSource final : public FreeDiskSpaceSource {
public:
    std::optional<std::uint64_t> availableBytes(const std::string& path) const override;
};

// Watches the free space of the disks that downloads write to, and tells the user when
// one runs low. Each level is told once per folder; after the space has recovered above
// lowSpaceThreshold, the next fall is told again. Main thread.
//
// Below lowSpaceThreshold the user is warned that the disk is almost full (lowSpace);
// below insufficientSpaceThreshold that it is full and live recordings to it are stopped
// (insufficientSpace, the result on which callers stop a recording that would otherwise
// fill the disk). The notices go to the application's presenter without waiting for an answer.
class DiskSpaceChecker {
public:
    enum class Result : int {
        enoughSpace = 0,
        lowSpace = 1,
        insufficientSpace = 2,
        unknown = 3, // the folder could not be examined
    };

    static constexpr std::uint64_t lowSpaceThreshold = 2ull * 1024 * 1024 * 1024;
    static constexpr std::uint64_t insufficientSpaceThreshold = 512ull * 1024 * 1024;

    // The source every checker reads; production: statvfs.
    static std::shared_ptr<FreeDiskSpaceSource> source();
    static void setSource(std::shared_ptr<FreeDiskSpaceSource> source);

    // Checks the disk that holds `folder`, for the item `title` (named in the notice when
    // not empty). A figure measured for the same folder at most `allowCacheAge` seconds ago
    // is used again; 0 always measures.
    Result checkDiskSpaceForItem(const URL& folder, const std::string& title, TimeInterval allowCacheAge);

    // "1.5 GB", "300 MB": decimal units, as disk sizes are shown.
    static std::string formattedByteCount(std::uint64_t bytes);

private:
    struct Measurement {
        std::uint64_t availableBytes = 0;
        Date date;
    };
    void tellUser(Result result, const std::string& folderPath, const std::string& title,
                  std::uint64_t availableBytes) const;

    std::map<std::string, Measurement> _measurements;
    std::map<std::string, Result> _told; // the worst level told per folder
};
