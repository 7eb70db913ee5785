/*
 * Answers free-space queries with one figure set by the test, whatever the path, and keeps the
 * paths asked about, with a mutex guarding both.
 */
#include <testing/FreeDiskSpace.h>

namespace frameworks::testing {

std::optional<std::uint64_t> FreeDiskSpace::availableBytes(const std::string& path) const {
    std::lock_guard lock(_mutex);
    _examined.push_back(path);
    return _available;
}

void FreeDiskSpace::setAvailableBytes(std::optional<std::uint64_t> bytes) {
    std::lock_guard lock(_mutex);
    _available = bytes;
}

// Returns a copy in query order, repeats included.
std::vector<std::string> FreeDiskSpace::examinedPaths() const {
    std::lock_guard lock(_mutex);
    return _examined;
}

std::shared_ptr<FreeDiskSpace> FreeDiskSpace::install() {
    auto source = std::make_shared<FreeDiskSpace>();
    DiskSpaceChecker::setSource(source);
    return source;
}

} // namespace frameworks::testing
