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
class NSRunLoop {
public:
    static NSRunLoop& main();
    // The loop of the calling thread; only the main thread has one.
    static NSRunLoop& current();

    // Thread-safe: enqueue a block to run on the main thread.
    void perform(std::function<void()> block);
    // Runs until stop() is called for this run.
    void run();
    // Runs until `limit` or until stop(); returns false when it returned because of stop().
    bool run(Date limit);
    // Runs what is due now without waiting; returns the number of blocks and timers run.
    int runPending();
    // Ends the innermost run (from any thread).
    void stop();

    void addTimer(const std::shared_ptr<Timer>& timer);
    // The earliest fire date of a scheduled timer, if any.
    std::optional<Date> nextTimerDate() const;
    // Nesting depth of the running loop (0 when not running).
    int runDepth() const;
    // Waits up to `seconds` of real time, whatever the clock says, until a block is
    // enqueued: for waiting on other threads while a manual clock stands still.
    void waitForPerform(TimeInterval seconds);

    NSRunLoop(const NSRunLoop&) = delete;
    NSRunLoop& operator=(const NSRunLoop&) = delete;

private:
    friend class Timer;
    NSRunLoop() = default;
    // One pass: due timers in fire-date order, then the blocks queued so far; then, when
    // `wait` and nothing is left, waits on the clock until the next timer or `limit`.
    int runOnce(Date limit, bool wait);
    // Called by a timer whose fire date or validity changed, so a waiting loop looks again.
    void timersChanged();

    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _blocks;
    std::vector<std::shared_ptr<Timer>> _timers;
    std::vector<bool> _stopRequested; // one per nested run
};
