#include <testing/ManualClock.h>

#include <Foundation/RunLoop.h>

#include <algorithm>

namespace platform::testing {

Date ManualClock::now() const {
    std::lock_guard lock(_mutex);
    return _now;
}

void ManualClock::waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                            Date deadline) {
    if (deadline >= Date::distantFuture()) {
        condition.wait(lock);
        return;
    }
    // Nothing happens in between on manual time, so the wait is over at once.
    std::lock_guard timeLock(_mutex);
    _now = std::max(_now, deadline);
}

void ManualClock::setNow(Date date) {
    std::lock_guard lock(_mutex);
    _now = date;
}

std::shared_ptr<ManualClock> ManualClock::install(Date start) {
    auto clock = std::make_shared<ManualClock>(start);
    Clock::setCurrent(clock);
    return clock;
}

void advance(TimeInterval seconds) {
    Date target = Date::now() + seconds;
    // A stop() from one of the blocks ends only that one run; the span still runs out.
    while (Date::now() < target)
        NSRunLoop::main().run(target);
    NSRunLoop::main().runPending();
}

} // namespace platform::testing
