/*
 * Drives timers and queued blocks on the main thread through one shared loop object. The run
 * functions repeat runOnce(), which fires due timers, runs queued blocks and, if nothing ran,
 * waits on the clock until something is due or _wake is signalled. _mutex guards the queues and
 * the stacks of runs and passes, and is released whenever a handler is called, so handlers may
 * enqueue, stop or run the loop again. Where both locks are held, the loop's is taken before a
 * timer's.
 */
#include <Foundation/RunLoop.h>

#include <Foundation/Clock.h>
#include <Foundation/MainThread.h>
#include <Foundation/Timer.h>

#include <algorithm>
#include <chrono>

NSRunLoop& NSRunLoop::main() {
    // Never destroyed: timers and blocks may still be scheduled from other threads while
    // the process exits.
    static NSRunLoop* loop = new NSRunLoop();
    return *loop;
}

NSRunLoop& NSRunLoop::current() {
    platform::assertMainThread("NSRunLoop::current");
    return main();
}

void NSRunLoop::perform(std::function<void()> block) {
    {
        std::lock_guard lock(_mutex);
        _blocks.push_back(std::move(block));
    }
    _wake.notify_all();
}

// Each run has its own record on the stack. A nested run removes its record before it returns, so
// back() is this run's again when the condition is tested.
void NSRunLoop::run() {
    platform::assertMainThread("NSRunLoop::run");
    std::unique_lock lock(_mutex);
    _runs.push_back({Mode::defaultMode});
    while (!_runs.back().stopRequested) {
        lock.unlock();
        runOnce(Mode::defaultMode, Date::distantFuture(), true);
        lock.lock();
    }
    _runs.pop_back();
}

bool NSRunLoop::run(Date limit) {
    return run(Mode::defaultMode, limit);
}

bool NSRunLoop::run(Mode mode, Date limit) {
    platform::assertMainThread("NSRunLoop::run");
    std::unique_lock lock(_mutex);
    _runs.push_back({mode});
    // Always one pass, so that a limit in the past still runs what is due.
    do {
        lock.unlock();
        runOnce(mode, limit, true);
        lock.lock();
    } while (!_runs.back().stopRequested && Date::now() < limit);
    // A stop wins over the limit: if both hold after the last pass, the result is false.
    bool stopped = _runs.back().stopRequested;
    _runs.pop_back();
    return !stopped;
}

// Adds no entry to _runs, so stop() called from one of its handlers ends the enclosing run, if
// there is one, and runDepth() does not change.
int NSRunLoop::runPending(Mode mode) {
    platform::assertMainThread("NSRunLoop::runPending");
    return runOnce(mode, Date::now(), false);
}

// Just marks the innermost run, which ends after its current pass. With no run under way the
// request is dropped, not kept for a later one.
void NSRunLoop::stop() {
    {
        std::lock_guard lock(_mutex);
        if (!_runs.empty())
            _runs.back().stopRequested = true;
    }
    _wake.notify_all();
}

void NSRunLoop::addTimer(const std::shared_ptr<Timer>& timer, Mode mode) {
    if (!timer || !timer->isValid())
        return;
    {
        // This lock is released before the loop's is taken. Other functions lock the loop first
        // and then the timer, so holding both in this order could deadlock.
        std::lock_guard timerLock(timer->_mutex);
        timer->_modes |= static_cast<unsigned>(mode);
    }
    {
        std::lock_guard lock(_mutex);
        if (std::find(_timers.begin(), _timers.end(), timer) == _timers.end())
            _timers.push_back(timer);
    }
    _wake.notify_all();
}

// Looks at valid timers of all modes, so the date may belong to a timer that the current run does
// not fire.
std::optional<Date> NSRunLoop::nextTimerDate() const {
    std::lock_guard lock(_mutex);
    std::optional<Date> next;
    for (const auto& timer : _timers) {
        std::lock_guard timerLock(timer->_mutex);
        if (timer->_valid && (!next || timer->_fireDate < *next))
            next = timer->_fireDate;
    }
    return next;
}

int NSRunLoop::runDepth() const {
    std::lock_guard lock(_mutex);
    return static_cast<int>(_runs.size());
}

std::optional<NSRunLoop::Mode> NSRunLoop::currentMode() const {
    std::lock_guard lock(_mutex);
    if (_passModes.empty())
        return std::nullopt;
    return _passModes.back();
}

void NSRunLoop::waitForPerform(TimeInterval seconds) {
    std::unique_lock lock(_mutex);
    // The predicate makes this return at once when a block is already queued, and sends it back to
    // waiting when the wake-up came from a timer change.
    _wake.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return !_blocks.empty(); });
}

void NSRunLoop::timersChanged() {
    {
        std::lock_guard lock(_mutex);
        std::erase_if(_timers, [](const std::shared_ptr<Timer>& timer) {
            std::lock_guard timerLock(timer->_mutex);
            return !timer->_valid;
        });
    }
    _wake.notify_all();
}

int NSRunLoop::runOnce(Mode mode, Date limit, bool wait) {
    int ran = 0;
    auto inMode = [mode](const Timer& timer) { return (timer._modes & static_cast<unsigned>(mode)) != 0; };
    {
        std::lock_guard lock(_mutex);
        _passModes.push_back(mode);
    }
    // Removes the mode even when a handler throws. It is declared before the `lock` further down,
    // so that lock is released first and the destructor can take the mutex.
    struct PassEnd {
        NSRunLoop& loop;
        ~PassEnd() {
            std::lock_guard lock(loop._mutex);
            loop._passModes.pop_back();
        }
    } passEnd{*this};

    // Timers due now, earliest first; each fires at most once per pass, so a block that
    // re-arms a timer for "now" cannot starve the queued blocks.
    std::vector<std::pair<Date, std::shared_ptr<Timer>>> due;
    {
        std::lock_guard lock(_mutex);
        Date now = Date::now();
        std::erase_if(_timers, [&](const std::shared_ptr<Timer>& timer) {
            std::lock_guard timerLock(timer->_mutex);
            if (!timer->_valid)
                return true;
            // A timer that is firing is left out, so a nested run started by its handler does not
            // fire it again.
            if (timer->_fireDate <= now && !timer->_firing && inMode(*timer))
                due.emplace_back(timer->_fireDate, timer);
            return false;
        });
    }
    // A stable sort keeps timers with equal dates in the order in which they were scheduled.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [date, timer] : due) {
        Date now = Date::now();
        {
            std::lock_guard timerLock(timer->_mutex);
            // Checked again because a handler earlier in this loop may have invalidated or
            // postponed the timer, or fired it in a nested run.
            if (!timer->_valid || timer->_firing || timer->_fireDate > now)
                continue;
        }
        timer->fireFromRunLoop(now);
        ++ran;
    }
    timersChanged();

    // The blocks queued before this pass, one at a time from the shared queue, so that a
    // nested run started by one of them goes on with the rest.
    std::unique_lock lock(_mutex);
    // The count is fixed at the start, so blocks added by these blocks wait for the next pass. The
    // queue may also run dry early: with three queued, a nested run in the first can take the
    // other two.
    for (size_t count = _blocks.size(); count > 0 && !_blocks.empty(); --count) {
        auto block = std::move(_blocks.front());
        _blocks.pop_front();
        lock.unlock();
        block();
        // Destroys the block while the mutex is free, since destructors of what it captured may
        // call back into the loop.
        block = nullptr;
        ++ran;
        lock.lock();
    }

    // After any work the caller gets control back to test its limit and stop flag before waiting.
    // The mutex stays held from this test to the wait call, so no perform() or stop() can slip in
    // between.
    if (!wait || ran > 0 || !_blocks.empty() || (!_runs.empty() && _runs.back().stopRequested))
        return ran;
    Date wake = limit;
    for (const auto& timer : _timers) {
        std::lock_guard timerLock(timer->_mutex);
        if (timer->_valid && !timer->_firing && inMode(*timer) && timer->_fireDate < wake)
            wake = timer->_fireDate;
    }
    if (wake > Date::now() || wake >= Date::distantFuture())
        platform::Clock::current()->waitUntil(_wake, lock, wake);
    return ran;
}
