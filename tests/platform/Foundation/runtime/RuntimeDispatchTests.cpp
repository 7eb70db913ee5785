/*
 * Checks the order, threads and timing of work given to serial, global and main queues. Work for
 * the main queue runs when the main loop turns, so the tests wait through runMainLoopUntil instead
 * of blocking the main thread. Tests about deadlines install a manual clock, and one also holds
 * back the global workers so that it decides when each block runs. Clock and pool are set for the
 * whole process, so those tests put the defaults back at their end.
 */
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <testing/HeldWorkerPool.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::testing::advance;
using platform::testing::HeldWorkerPool;
using platform::testing::ManualClock;
using platform::testing::runMainLoopUntil;

namespace {

TEST(DispatchQueueTest, SerialQueueRunsBlocksOneAtATimeInTheOrderEachThreadGaveThem) {
    auto queue = DispatchQueue::makeSerial("serial order");
    constexpr int producers = 4;
    constexpr int perProducer = 500;
    // One list per producer, because the queue promises order only within each thread's own
    // blocks; blocks of different threads may mix. The lists need no lock as long as the queue
    // runs one block at a time.
    std::vector<std::vector<int>> seen(producers);
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::atomic<int> finished = 0;

    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&, p] {
            for (int i = 0; i < perProducer; ++i)
                queue->async([&, p, i] {
                    // The call returns the count before the addition, so anything but 0 means
                    // another block was still between the two counter steps.
                    if (inside.fetch_add(1) != 0)
                        overlapped = true;
                    seen[p].push_back(i);
                    inside.fetch_sub(1);
                    // Raised last, so when it reaches 4 * 500 = 2000 every entry has been stored
                    // and the main thread may read the lists.
                    ++finished;
                });
        });
    for (auto& t : threads)
        t.join();

    ASSERT_TRUE(runMainLoopUntil([&] { return finished == producers * perProducer; }));
    EXPECT_FALSE(overlapped);
    for (int p = 0; p < producers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(perProducer));
        for (int i = 0; i < perProducer; ++i)
            ASSERT_EQ(seen[p][i], i) << "producer " << p;
    }
}

TEST(DispatchQueueTest, GlobalWorkHandsItsResultBackToTheMainThread) {
    std::atomic<bool> workedOffMain = false;
    bool deliveredOnMain = false;
    int result = 0;
    DispatchQueue::global().async([&] {
        workedOffMain = !platform::isMainThread();
        int computed = 6 * 7;
        // The inner block copies the result, since the outer block and its local may be gone by
        // the time the main loop runs it.
        DispatchQueue::main().async([&, computed] {
            deliveredOnMain = platform::isMainThread();
            result = computed;
        });
    });
    // Zero stands for not yet delivered, so the computed value must be something else. Only the
    // main thread touches this variable, so it need not be atomic.
    ASSERT_TRUE(runMainLoopUntil([&] { return result != 0; }));
    EXPECT_TRUE(workedOffMain);
    EXPECT_TRUE(deliveredOnMain);
    EXPECT_EQ(result, 42);
}

TEST(DispatchQueueTest, GlobalQueueRunsBlocksSideBySide) {
    // Each block waits for the other: with a single worker this would never finish.
    std::mutex mutex;
    std::condition_variable changed;
    int arrived = 0;
    std::atomic<int> metTheOther = 0;
    for (int i = 0; i < 2; ++i)
        DispatchQueue::global().async([&] {
            std::unique_lock lock(mutex);
            ++arrived;
            changed.notify_all();
            // Waiting releases the mutex, which lets the second block come in and raise the count
            // to 2. The time limit turns a missing second worker into a failed test instead of a
            // hang.
            if (changed.wait_for(lock, std::chrono::seconds(10), [&] { return arrived == 2; }))
                ++metTheOther;
        });
    ASSERT_TRUE(runMainLoopUntil([&] { return metTheOther == 2; }));
}

TEST(DispatchQueueTest, SyncWaitsForTheBlockAndPassesItsException) {
    auto queue = DispatchQueue::makeSerial("sync");
    std::vector<int> order;
    queue->async([&] { order.push_back(1); });
    // The queue is serial, so waiting for this block also means the earlier one has ended, and the
    // list can be read without a lock.
    queue->sync([&] { order.push_back(2); });
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // The exception is raised on the queue's side and must come out of sync in the caller.
    EXPECT_THROW(queue->sync([] { throw std::runtime_error("failed"); }), std::runtime_error);

    // main().sync on the main thread runs at once; from elsewhere it waits for the loop.
    bool ranAtOnce = false;
    DispatchQueue::main().sync([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    std::atomic<bool> backgroundSawMainRun = false;
    std::atomic<bool> done = false;
    std::thread background([&] {
        bool ranOnMain = false;
        DispatchQueue::main().sync([&] { ranOnMain = platform::isMainThread(); });
        backgroundSawMainRun = ranOnMain;
        done = true;
    });
    // The loop has to run before the join: the background thread waits for a block on the main
    // thread, so joining first would leave each waiting for the other.
    EXPECT_TRUE(runMainLoopUntil([&] { return done.load(); }));
    background.join();
    EXPECT_TRUE(backgroundSawMainRun);
}

TEST(DispatchQueueTest, AsyncAfterOnAnotherQueueWaitsForTheDeadlineOnTheClock) {
    auto clock = ManualClock::install();
    Date start = clock->now();
    auto queue = DispatchQueue::makeSerial("later");
    std::atomic<bool> ran = false;
    std::atomic<bool> ranOffMain = false;
    // The block is due at start + 1.0 on the manual clock, so real time passing does not make it
    // run.
    queue->asyncAfter(DispatchTime::now() + 1.0, [&] {
        ranOffMain = !platform::isMainThread();
        ran = true;
    });
    std::weak_ptr<DispatchQueue> watch = queue;
    queue.reset(); // a pending deadline keeps its queue

    advance(0.9);
    // The deadline sits among the main loop's timers, although the block itself runs on another
    // queue. At 0.9 it is still 0.1 away.
    EXPECT_EQ(NSRunLoop::main().nextTimerDate(), start + 1.0);
    EXPECT_FALSE(ran);
    advance(0.1);
    ASSERT_TRUE(runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(ranOffMain);
    // Once the block has run, nothing may keep the queue any longer, so it is released.
    EXPECT_TRUE(runMainLoopUntil([&] { return watch.expired(); }));
    platform::Clock::setCurrent(nullptr);
}

// The order run is 1, 2, 3, though 3 is handed over before 2: its deadline has to pass before it
// joins the held blocks.
TEST(DispatchQueueTest, AHeldPoolKeepsGlobalBlocksUntilTheTestRunsThemInOrderOffTheMainThread) {
    ManualClock::install();
    auto pool = HeldWorkerPool::install();
    std::vector<int> ran;
    std::atomic<bool> onMain = false;
    DispatchQueue::global().async([&] {
        onMain = onMain || platform::isMainThread();
        ran.push_back(1);
    });
    DispatchQueue::global().asyncAfter(DispatchTime::now() + 1.0, [&] { ran.push_back(3); });
    DispatchQueue::global().async([&] { ran.push_back(2); });
    // Only the two immediate blocks count; the delayed one is not held yet.
    EXPECT_EQ(pool->heldCount(), 2u);
    // Serial queues keep their own threads.
    std::atomic<bool> serialRan = false;
    // The queue's only named owner is this temporary, yet the block given to it must still run.
    DispatchQueue::makeSerial("beside the held pool")->async([&] { serialRan = true; });
    EXPECT_TRUE(runMainLoopUntil([&] { return serialRan.load(); }));

    pool->runNext();
    // Unlike runNext, this returns the running thread, so the test must join it before reading the
    // list.
    auto second = pool->startNext();
    second.join();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    advance(1.0);
    // Reaching the deadline moves the delayed block into the pool but does not run it; that takes
    // one more step.
    ASSERT_EQ(pool->heldCount(), 1u);
    pool->runNext();
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
    EXPECT_FALSE(onMain);
    platform::setGlobalWorkerPool(nullptr);
    platform::Clock::setCurrent(nullptr);
}

} // namespace
