#pragma once

#include <IOKit/IOPMLib.h>

#include <atomic>
#include <cstddef>
#include <memory>

namespace platform::testing {

// Stands in for the power manager: counts the sleep requests and never sleeps.
class RecordingPowerManagement final : public PowerManagement {
public:
    bool isAvailable() override { return available; }
    bool sleepSystem() override;

    std::size_t sleepRequests() const { return _sleepRequests; }
    // Whether a connection can be had, as when the service manager is missing.
    std::atomic<bool> available = true;

    // Installs a new recorder as the process's power manager and returns it.
    static std::shared_ptr<RecordingPowerManagement> install();

private:
    std::atomic<std::size_t> _sleepRequests = 0;
};

} // namespace platform::testing
