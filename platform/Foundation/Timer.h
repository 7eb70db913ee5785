#pragma once

#include <Foundation/Date.h>

#include <functional>
#include <memory>
#include <mutex>

// A one-shot or repeating timer of the main run loop. A repeating timer keeps its
// schedule: a late firing does not shift the following ones, and missed firings are
// skipped rather than run in a burst. It fires only while the loop runs in one of the
// modes it was added for.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    using Block = std::function<void(Timer&)>;

    // Creates the timer and adds it to the main run loop in the default mode; it fires
    // `interval` seconds from now.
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
    // Fires on behalf of the run loop at `now`: a repeating timer first moves to its next
    // date on its own schedule, a one-shot timer is invalidated after its block.
    void fireFromRunLoop(Date now);

    mutable std::mutex _mutex;
    Date _fireDate;
    TimeInterval _interval;
    bool _repeats;
    bool _valid = true;
    unsigned _modes = 0; // NSRunLoop::Mode bits
    // While its block runs: a nested run of the loop must not fire it again.
    bool _firing = false;
    // Shared so that invalidate() inside the block does not destroy the running function.
    std::shared_ptr<Block> _block;
};
