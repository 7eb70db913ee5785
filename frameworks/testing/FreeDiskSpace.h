#pragma once

#include <SornelUI/DiskSpaceChecker.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace frameworks::testing {

// Stands in for the disks: every folder has the free space the test set, and every
// folder examined is recorded.
class FreeDiskSpace final : public FreeDiskSpaceSource {
public:
    std::optional<std::uint64_t> availableBytes(const std::string& path) const override;

    // Nothing makes every folder unexaminable.
    void setAvailableBytes(std::optional<std::uint64_t> bytes);
    std::vector<std::string> examinedPaths() const;

    // Installs a new stand-in (plenty of space) as the checkers' source and returns it.
    static std::shared_ptr<FreeDiskSpace> install();

private:
    mutable std::mutex _mutex;
    std::optional<std::uint64_t> _available = 100ull * 1000 * 1000 * 1000;
    mutable std::vector<std::string> _examined;
};

} // namespace frameworks::testing
