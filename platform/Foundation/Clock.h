#pragma once

#include <Foundation/Date.h>

#include <condition_variable>
#include <memory>
#include <mutex>

namespace platform {

// The one clock behind Date::now(), timers and deadlines. Production uses the system
// clock; tests switch to manual time (platform/testing) and advance it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual Date now() const = 0;
    // Blocks until `deadline` on this clock or until `condition` is notified, whichever
    // comes first. A manual clock moves its time to the deadline instead of sleeping,
    // except for Date::distantFuture(), where it waits for the notification.
    virtual void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock,
                           Date deadline) = 0;

    static std::shared_ptr<Clock> current();
    static void setCurrent(std::shared_ptr<Clock> clock);
};

class SystemClock final : public Clock {
public:
    Date now() const override;
    void waitUntil(std::condition_variable& condition, std::unique_lock<std::mutex>& lock, Date deadline) override;
};

} // namespace platform
