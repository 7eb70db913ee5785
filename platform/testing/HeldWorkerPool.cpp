/*
 * Queues submitted blocks until the test picks one, then runs it on a new thread. The mutex covers
 * only the queue, so a running block may submit more blocks.
 */
#include <testing/HeldWorkerPool.h>

#include <gtest/gtest.h>

namespace platform::testing {

void HeldWorkerPool::submit(std::function<void()> block) {
    std::lock_guard lock(_mutex);
    _held.push_back(std::move(block));
}

std::size_t HeldWorkerPool::heldCount() const {
    std::lock_guard lock(_mutex);
    return _held.size();
}

std::function<void()> HeldWorkerPool::take(bool newest) {
    std::lock_guard lock(_mutex);
    if (_held.empty()) {
        ADD_FAILURE() << "No block of the global queue is waiting";
        // An empty block lets the caller start and join a thread as usual, while the recorded
        // failure still fails the test.
        return [] {};
    }
    auto block = std::move(newest ? _held.back() : _held.front());
    if (newest)
        _held.pop_back();
    else
        _held.pop_front();
    return block;
}

void HeldWorkerPool::runNext() {
    startNext().join();
}

void HeldWorkerPool::runNewest() {
    // Run on another thread, as pool work would be, although the caller waits.
    std::thread(take(true)).join();
}

std::thread HeldWorkerPool::startNext() {
    return std::thread(take(false));
}

std::shared_ptr<HeldWorkerPool> HeldWorkerPool::install() {
    auto pool = std::make_shared<HeldWorkerPool>();
    setGlobalWorkerPool(pool);
    return pool;
}

} // namespace platform::testing
