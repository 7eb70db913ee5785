#pragma once

#include <Foundation/DispatchQueue.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace platform::testing {

// A global queue the test drives: every block given to it waits until the test runs it,
// each on a thread of its own, so that a test decides when work starts and ends.
class HeldWorkerPool final : public WorkerPool {
public:
    void submit(std::function<void()> block) override;

    std::size_t heldCount() const;
    // Runs the oldest held block and waits for it to end.
    void runNext();
    // Runs the newest held block, out of turn, and waits for it to end.
    void runNewest();
    // Starts the oldest held block; the test joins the thread when the block must have ended.
    std::thread startNext();

    // Installs a new pool behind DispatchQueue::global() and returns it.
    static std::shared_ptr<HeldWorkerPool> install();

private:
    std::function<void()> take(bool newest);

    mutable std::mutex _mutex;
    std::deque<std::function<void()>> _held;
};

} // namespace platform::testing
