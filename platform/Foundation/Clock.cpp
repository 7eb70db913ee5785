/*
 * Keeps one process-wide clock in a mutex-guarded slot that is created on first use and never
 * destroyed. Callers get shared ownership, so a replaced clock lives on while they use it.
 */
#include <Foundation/Clock.h>

#include <atomic>
#include <chrono>

namespace platform {

namespace {
std::shared_ptr<Clock>& clockSlot() {
    static std::shared_ptr<Clock>& clock = *new std::shared_ptr<Clock>(std::make_shared<SystemClock>());
    return clock;
}
std::mutex& clockMutex() {
    static std::mutex m;
    return m;
}
} // namespace

std::shared_ptr<Clock> Clock::current() {
    std::lock_guard lock(clockMutex());
    return clockSlot();
}

void Clock::setCurrent(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(clockMutex());
    // Null reinstalls the system clock, so current() never returns null.
    clockSlot() = clock ? std::move(clock) : std::make_shared<SystemClock>();
}

Date SystemClock::now() const {
    using namespace std::chrono;
    auto since1970 = duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
    return Date::fromTimeIntervalSince1970(since1970);
}

void SystemClock::waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Date deadline) {
    // About 6e10 seconds would overflow a 64-bit nanosecond count in wait_for, so this deadline
    // waits without a timeout.
    if (deadline >= Date::distantFuture()) {
        condition.wait(lock);
        return;
    }
    auto seconds = deadline.timeIntervalSince(now());
    if (seconds <= 0)
        return;
    condition.wait_for(lock, std::chrono::duration<double>(seconds));
}

} // namespace platform
