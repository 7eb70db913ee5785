/*
 * Holds a block with its fire date and runs it when the run loop or a caller of fire() asks. The
 * mutex guards the date, the block and the state flags, but is released before the block runs or
 * the run loop is notified, so a block may call back into its own timer.
 */
#include <Foundation/Timer.h>

#include <Foundation/RunLoop.h>

#include <algorithm>
#include <cmath>

namespace {
// A repeating timer with no interval would fire on every pass of the loop.
constexpr TimeInterval minimumRepeatInterval = 0.0001;
} // namespace

Timer::Timer(Date fireDate, TimeInterval interval, bool repeats, Block block)
    : _fireDate(fireDate),
      _interval(repeats ? std::max(interval, minimumRepeatInterval) : std::max(interval, 0.0)),
      _repeats(repeats), _block(std::make_shared<Block>(std::move(block))) {}

std::shared_ptr<Timer> Timer::make(Date fireDate, TimeInterval interval, bool repeats, Block block) {
    return std::make_shared<Timer>(fireDate, interval, repeats, std::move(block));
}

std::shared_ptr<Timer> Timer::scheduledTimer(TimeInterval interval, bool repeats, Block block) {
    auto timer = make(Date::now() + std::max(interval, 0.0), interval, repeats, std::move(block));
    NSRunLoop::main().addTimer(timer);
    return timer;
}

void Timer::invalidate() {
    // Declared outside the lock so that the block's captures are destroyed after the mutex is
    // released.
    std::shared_ptr<Block> released;
    {
        std::lock_guard lock(_mutex);
        if (!_valid)
            return;
        _valid = false;
        released = std::move(_block);
    }
    NSRunLoop::main().timersChanged();
}

bool Timer::isValid() const {
    std::lock_guard lock(_mutex);
    return _valid;
}

void Timer::fire() {
    std::shared_ptr<Block> block;
    {
        std::lock_guard lock(_mutex);
        if (!_valid)
            return;
        block = _block;
    }
    if (block && *block)
        (*block)(*this);
    if (!_repeats)
        invalidate();
}

void Timer::fireFromRunLoop(Date now) {
    {
        std::lock_guard lock(_mutex);
        if (!_valid || _firing)
            return;
        _firing = true;
    }
    // The date moves before the block runs, so a date the block sets with setFireDate() is kept.
    if (_repeats) {
        std::lock_guard lock(_mutex);
        // The next date on the original schedule after now; missed ones are skipped.
        auto missed = std::floor(now.timeIntervalSince(_fireDate) / _interval);
        // With a fire date of 10, an interval of 2 and now at 15, floor(2.5) is 2 and the next
        // date is 10 + 3 * 2 = 16.
        Date next = _fireDate + (std::max(missed, 0.0) + 1) * _interval;
        // Rounding in the division can leave the date at or before now.
        while (next <= now)
            next = next + _interval;
        _fireDate = next;
    }
    fire();
    std::lock_guard lock(_mutex);
    _firing = false;
}

Date Timer::fireDate() const {
    std::lock_guard lock(_mutex);
    return _fireDate;
}

void Timer::setFireDate(Date date) {
    {
        std::lock_guard lock(_mutex);
        _fireDate = date;
    }
    NSRunLoop::main().timersChanged();
}
