#pragma once

#include <Foundation/Date.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

class Timer;

// The run loop of the main thread. Work enqueued from any thread (DispatchQueue::main(),
// timers, events) runs on the main thread, in order, while the loop runs. Runs nest: a
// handler may run the loop again until a date (a modal question, a wait in short steps).
// Each run is in a mode: a timer fires only in the modes it was added for, while blocks
// enqueued with perform() run in every mode.
class NSRunLoop {
public:
    enum class Mode : unsigned {
        defaultMode = 1,
        // While a modal window or panel runs.
        modalPanel = 2,
        // While the person drags or holds the mouse button and a view tracks the pointer.
        eventTracking = 4,
        // All three: a timer added for it fires in every mode.
        common = 7,
    };

    static NSRunLoop& main();
    // The loop of the calling thread; only the main thread has one.
    static NSRunLoop& current();

    // Thread-safe: enqueue a block to run on the main thread.
    void perform(std::function<void()> block);
    // Runs in the default mode until stop() is called for this run.
    void run();
    // Runs in the default mode until `limit` or until stop(); returns false when it
    // returned because of stop().
    bool run(Date limit);
    // The same in another mode.
    bool run(Mode mode, Date limit);
    // Runs what is due now without waiting; returns the number of blocks and timers run.
    int runPending(Mode mode = Mode::defaultMode);
    // Ends the innermost run (from any thread).
    void stop();

    // Schedules the timer in the mode (adding the mode when it is scheduled already).
    void addTimer(const std::shared_ptr<Timer>& timer, Mode mode = Mode::defaultMode);
    // The earliest fire date of a scheduled timer, if any.
    std::optional<Date> nextTimerDate() const;
    // Nesting depth of the running loop (0 when not running).
    int runDepth() const;
    // The mode of the innermost run; none while the loop does not run.
    std::optional<Mode> currentMode() const;
    // Waits up to `seconds` of real time, whatever the clock says, until a block is
    // enqueued: for waiting on other threads while a manual clock stands still.
    void waitForPerform(TimeInterval seconds);

    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;

private:
    friend class Timer;
    NSRunLoop() = default;
    // One pass: due timers of the mode in fire-date order, then the blocks queued so far;
    // then, when `wait` and nothing is left, waits on the clock until the next timer of the
    // mode or `limit`.
    int runOnce(Mode mode, Date limit, bool wait);
    // Called by a timer whose fire date or validity changed, so a waiting loop looks again.
    void timersChanged();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _blocks;
    std::vector<std::shared_ptr<Timer>> _timers;
    struct Run {
        Mode mode;
        bool stopRequested = false;
    };
    std::vector<Run> _runs;       // one per nested run, innermost last
    std::vector<Mode> _passModes; // the mode of each pass under way, innermost last
};
