/*
 * Supplies NSWorkspace with a list the test fills; add(), removeAll() and the read share one
 * mutex, and the read returns a copy.
 */
#include <testing/RunningApplications.h>

namespace platform::testing {

std::shared_ptr<RunningApplications> RunningApplications::install() {
    auto list = std::make_shared<RunningApplications>();
    NSWorkspace::shared()->setRunningApplicationsSource(list);
    return list;
}

void RunningApplications::add(std::optional<std::string> bundleIdentifier, std::string name) {
    std::lock_guard lock(_mutex);
    // The number follows the list's size: the first application gets 1000, the second 1001, and
    // after removeAll() it starts at 1000 again.
    _applications.push_back(std::make_shared<NSRunningApplication>(
        std::move(bundleIdentifier), std::move(name), static_cast<int>(1000 + _applications.size())));
}

void RunningApplications::removeAll() {
    std::lock_guard lock(_mutex);
    _applications.clear();
}

std::vector<std::shared_ptr<NSRunningApplication>> RunningApplications::runningApplications() const {
    std::lock_guard lock(_mutex);
    return _applications;
}

} // namespace platform::testing
