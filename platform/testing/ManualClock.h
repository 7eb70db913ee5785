#pragma once

#include <Foundation/Clock.h>

#include <memory>

namespace platform::testing {

// Manual time for tests: time stands still until advanced. A run of the run loop until a
// date moves the time to each due timer in turn instead of sleeping.
class ManualClock final : public Clock {
public:
    explicit ManualClock(Date start = Date{800000000.0}) : _now(start) {}
    Date now() const override;
    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Date deadline) override;
    void setNow(Date date);

    // Installs a manual clock as the process's clock and returns it.
    static std::shared_ptr<ManualClock> install(Date start = Date{800000000.0});

private:
    mutable std::mutex _mutex;
    Date _now;
};

// Runs the main run loop for `seconds` of manual time: every block and timer due in that
// span runs, in order, with the clock at its fire date.
void advance(TimeInterval seconds);

} // namespace platform::testing
