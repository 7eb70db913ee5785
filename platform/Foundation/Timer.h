#pragma once

#include <Foundation/Date.h>

#include <functional>
#include <memory>

// A one-shot or repeating timer of the main run loop. A repeating timer keeps its
// schedule: a late firing does not shift the following ones, and missed firings are
// skipped rather than run in a burst.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Creates the timer and adds it to the main run loop; it fires `interval` seconds from now.
    static std::shared_ptr<Timer> scheduledTimer(TimeInterval interval, bool repeats, Block block);
    // Creates a timer that is not scheduled yet (NSRunLoop::addTimer schedules it).
    static std::shared_ptr<Timer> make(Date fireDate, TimeInterval interval, bool repeats, Block block);

    void invalidate();
    bool isValid() const;
    // Runs the block now; a one-shot timer is invalidated by it.
    void fire();
    Date fireDate() const;
    void setFireDate(Date date);
    TimeInterval timeInterval() const { return _interval; }
    bool repeats() const { return _repeats; }

    Timer(Date fireDate, TimeInterval interval, bool repeats, Block block);

private:
    friend class NSRunLoop;
    mutable std::mutex _mutex;
    Date _fireDate;
    TimeInterval _interval;
    bool _repeats;
    bool _valid = true;
    Block _block;
};
