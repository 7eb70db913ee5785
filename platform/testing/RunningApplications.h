#pragma once

#include <AppKit/NSWorkspace.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// The desktop's list of running applications in a test.
class RunningApplications final : public RunningApplicationsSource {
public:
    // Creates an empty list and makes it NSWorkspace's source.
    static std::shared_ptr<RunningApplications> install();

    // Adds an application at the end of the list; none for an unnamed application.
    void add(std::optional<std::string> bundleIdentifier, std::string name = "App");
    void removeAll();

    std::vector<std::shared_ptr<NSRunningApplication>> runningApplications() const override;

private:
    mutable std::mutex _mutex;
    std::vector<std::shared_ptr<NSRunningApplication>> _applications;
};

} // namespace platform::testing
