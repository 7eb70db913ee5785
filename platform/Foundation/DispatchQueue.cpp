/*
 * Runs blocks on the main run loop, on a replaceable global worker pool, or one at a time through
 * serial queues. async() hands a block straight to the queue's own enqueue(), sync() does so
 * unless it can run the block in place, and asyncAfter() first parks it in a timer on the main run
 * loop. A serial queue borrows one pool thread at a time to drain its list. The built-in threads
 * and the serial queues release their locks while a block runs, so a block may add more work.
 */
#include <Foundation/DispatchQueue.h>

#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The threads behind global() and the serial queues. Started on first use and never
// stopped or destroyed, so that neither a pending block nor static destruction at exit
// has to wait for them.
class ThreadPool {
public:
    static ThreadPool& shared() {
        static ThreadPool* pool = new ThreadPool();
        return *pool;
    }

    void submit(std::function<void()> block) {
        {
            std::lock_guard lock(_mutex);
            _blocks.push_back(std::move(block));
            if (!_started) {
                _started = true;
                for (int i = 0; i < threadCount; ++i)
                    std::thread([this] { work(); }).detach();
            }
        }
        _wake.notify_one();
    }

private:
    static constexpr int threadCount = 4;

    void work() {
        std::unique_lock lock(_mutex);
        for (;;) {
            // The predicate is checked before sleeping, so blocks queued while every thread was
            // busy are picked up without a further notification.
            _wake.wait(lock, [this] { return !_blocks.empty(); });
            auto block = std::move(_blocks.front());
            _blocks.pop_front();
            lock.unlock();
            block();
            // Destroys the captured objects before the lock is taken again; a destructor that
            // submits work would otherwise deadlock on this mutex.
            block = nullptr;
            lock.lock();
        }
    }

    std::mutex _mutex;
    std::condition_variable _wake;
    std::deque<std::function<void()>> _blocks;
    bool _started = false;
};

class ThreadWorkerPool final : public platform::WorkerPool {
public:
    void submit(std::function<void()> block) override { ThreadPool::shared().submit(std::move(block)); }
};

std::mutex poolMutex;

std::shared_ptr<platform::WorkerPool>& installedPool() {
    static auto* pool = new std::shared_ptr<platform::WorkerPool>(std::make_shared<ThreadWorkerPool>());
    return *pool;
}

class MainQueue final : public DispatchQueue {
public:
    MainQueue() : DispatchQueue("main-thread") {}

protected:
    void enqueue(std::function<void()> block) override { NSRunLoop::main().perform(std::move(block)); }
    bool syncRunsOnCaller() const override { return platform::isMainThread(); }
};

class GlobalQueue final : public DispatchQueue {
public:
    GlobalQueue() : DispatchQueue("global") {}

protected:
    void enqueue(std::function<void()> block) override {
        // Looked up for each block, so a newly installed pool receives later blocks while earlier
        // ones stay with the old pool.
        platform::globalWorkerPool()->submit(std::move(block));
    }
    // Blocks of a concurrent queue need not wait for one another.
    bool syncRunsOnCaller() const override { return true; }
};

class SerialQueue final : public DispatchQueue {
public:
    explicit SerialQueue(std::string label) : DispatchQueue(std::move(label)) {}

protected:
    void enqueue(std::function<void()> block) override {
        std::lock_guard lock(_mutex);
        _blocks.push_back(std::move(block));
        // A drain already submitted or running will reach this block: three blocks added before
        // the drain ends are run in order by that one drain.
        if (_draining)
            return;
        _draining = true;
        // The drain keeps the queue alive until its last block has run.
        auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
        // Goes to the built-in threads directly, even when another global worker pool is
        // installed.
        ThreadPool::shared().submit([self] { self->drain(); });
    }
    bool syncRunsOnCaller() const override { return false; }

private:
    void drain() {
        std::unique_lock lock(_mutex);
        while (!_blocks.empty()) {
            auto block = std::move(_blocks.front());
            _blocks.pop_front();
            lock.unlock();
            block();
            block = nullptr;
            lock.lock();
        }
        // Cleared under the same lock as the empty check, so a block added afterwards starts a new
        // drain instead of being stranded.
        _draining = false;
    }

    std::mutex _mutex;
    std::deque<std::function<void()>> _blocks;
    bool _draining = false;
};

} // namespace

std::shared_ptr<platform::WorkerPool> platform::globalWorkerPool() {
    std::lock_guard lock(poolMutex);
    return installedPool();
}

void platform::setGlobalWorkerPool(std::shared_ptr<WorkerPool> pool) {
    std::lock_guard lock(poolMutex);
    installedPool() = pool ? std::move(pool) : std::make_shared<ThreadWorkerPool>();
}

DispatchQueue& DispatchQueue::main() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());
    return **queue;
}

DispatchQueue& DispatchQueue::global() {
    static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<GlobalQueue>());
    return **queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::makeSerial(std::string label) {
    return std::make_shared<SerialQueue>(std::move(label));
}

void DispatchQueue::async(std::function<void()> block) {
    enqueue(std::move(block));
}

void DispatchQueue::asyncAfter(DispatchTime deadline, std::function<void()> block) {
    // Keeps a serial queue alive until its deadline. This needs the queue to be owned by a
    // shared_ptr, which is why main() and global() hold theirs in one too.
    auto self = shared_from_this();
    bool isMain = this == &main();
    NSRunLoop::main().addTimer(
        Timer::make(deadline.date, 0, false,
                    [self, isMain, block = std::move(block)](Timer&) {
                        // On the main queue the block runs in the timer's place, so that it keeps its
                        // order among timers and other deadlines.
                        if (isMain)
                            block();
                        else
                            self->enqueue(block);
                    }),
        // Deadlines are kept in every mode, as blocks of the main queue run in every mode.
        NSRunLoop::Mode::common);
}

// A block of a serial queue must not call this on its own queue: it would wait for a block that
// cannot start until it returns. For the main queue, a call from another thread returns only once
// the main run loop has run the block.
void DispatchQueue::sync(const std::function<void()>& block) {
    if (syncRunsOnCaller()) {
        block();
        return;
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    std::exception_ptr error;
    enqueue([&] {
        try {
            block();
        } catch (...) {
            error = std::current_exception();
        }
        // Notified under the lock: the waiter's stack frame holds `done`.
        std::lock_guard lock(mutex);
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    // Rethrown on the caller's thread, as if the block had run in place. `error` is written before
    // `finished` is set under the lock, so it is complete once the wait ends.
    if (error)
        std::rethrow_exception(error);
}
