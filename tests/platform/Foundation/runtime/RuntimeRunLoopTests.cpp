/*
 * Drives the main run loop with a manual clock and checks when timers, queued blocks and deadlines
 * run, in which order, and what ends a run. The fixture installs the clock and remembers its
 * starting date, so results are compared as offsets in seconds from that start. Time moves in two
 * ways: advance() steps the clock and serves what falls due on the way, while a run up to a date
 * carries the clock to that date. Blocks mostly record into local variables captured by reference,
 * so a timer still alive at the end of a test is invalidated before those variables go away.
 */
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

using platform::testing::advance;
using platform::testing::ManualClock;

namespace {

class RunLoopTest : public ::testing::Test {
protected:
    // The member initializer of clock has already installed the manual clock when this runs, so
    // start is a date of that clock. Read any earlier, it would belong to another clock and the
    // offsets would mean nothing.
    void SetUp() override { start = clock->now(); }
    // Runs before the fixture is destroyed, so the current clock is changed while the ManualClock
    // still exists.
    void TearDown() override { platform::Clock::setCurrent(nullptr); }

    TimeInterval elapsed() const { return Date::now().timeIntervalSince(start); }

    std::shared_ptr<ManualClock> clock = ManualClock::install();
    Date start;
};

TEST_F(RunLoopTest, OneShotTimerFiresOnceWhenItsTimeHasCome) {
    std::vector<TimeInterval> firedAt;
    auto timer = Timer::scheduledTimer(1.0, false, [&](Timer&) { firedAt.push_back(elapsed()); });
    EXPECT_EQ(timer->fireDate(), start + 1.0);

    // A millisecond before its date the timer must stay silent and valid. The next millisecond
    // reaches 1.0, where it fires and becomes invalid in the same step.
    advance(0.999);
    EXPECT_TRUE(firedAt.empty());
    EXPECT_TRUE(timer->isValid());

    advance(0.001);
    EXPECT_EQ(firedAt, std::vector<TimeInterval>{1.0});
    EXPECT_FALSE(timer->isValid());

    advance(10);
    EXPECT_EQ(firedAt.size(), 1u);
    // With the only timer spent, the loop has no date left to wait for, so the optional is empty.
    EXPECT_FALSE(NSRunLoop::main().nextTimerDate());
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsScheduleAndSkipsMissedFirings) {
    std::vector<TimeInterval> firedAt;
    auto timer = Timer::scheduledTimer(1.0, true, [&](Timer&) { firedAt.push_back(elapsed()); });

    advance(3.5);
    EXPECT_EQ(firedAt, (std::vector<TimeInterval>{1.0, 2.0, 3.0}));
    // The next date is counted from the schedule and not from the present: at 3.5 it is 4.0, not
    // 4.5.
    EXPECT_EQ(timer->fireDate(), start + 4.0);

    // The loop was busy elsewhere until 6.7: one late firing, then back on the schedule.
    clock->setNow(start + 6.7);
    // The dates 4.0, 5.0 and 6.0 have all passed by 6.7, yet runPending() reports a single firing.
    // The next date is then 7.0, the first one on the schedule after the present.
    EXPECT_EQ(NSRunLoop::main().runPending(), 1);
    EXPECT_EQ(firedAt.size(), 4u);
    EXPECT_EQ(timer->fireDate(), start + 7.0);

    advance(0.3);
    EXPECT_EQ(firedAt.back(), 7.0);
    timer->invalidate();
    advance(5);
    // Five in all: 1.0, 2.0, 3.0, the late one at 6.7, and 7.0. None follows invalidate().
    EXPECT_EQ(firedAt.size(), 5u);
}

// The third firing, at 1.5, invalidates the timer from within its block. The block must live until
// it returns, because it still touches its captured pointer, and must be destroyed afterwards
// although the test goes on holding the timer. The shared pointer is moved into the block, so the
// weak pointer expires exactly when the block is gone.
TEST_F(RunLoopTest, TimerInvalidatedInItsOwnBlockStopsAndReleasesTheBlock) {
    int count = 0;
    auto captured = std::make_shared<int>(0);
    std::weak_ptr<int> watch = captured;
    auto timer = Timer::scheduledTimer(0.5, true, [&count, captured = std::move(captured)](Timer& t) {
        if (++count == 3)
            t.invalidate();
        ++*captured; // still usable after invalidate() inside the block
    });

    advance(10);
    EXPECT_EQ(count, 3);
    EXPECT_FALSE(timer->isValid());
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(NSRunLoop::main().nextTimerDate());
}

// Firing by hand uses up a one-shot timer but leaves the schedule of a repeating one alone: its
// date stays at 5. Advancing to 5 therefore adds one call, from the repeating timer, and takes the
// count from 2 to 3.
TEST_F(RunLoopTest, FireRunsTheBlockAndEndsAOneShotTimer) {
    int count = 0;
    auto oneShot = Timer::scheduledTimer(5, false, [&](Timer&) { ++count; });
    auto repeating = Timer::scheduledTimer(5, true, [&](Timer&) { ++count; });
    oneShot->fire();
    repeating->fire();
    EXPECT_EQ(count, 2);
    EXPECT_FALSE(oneShot->isValid());
    EXPECT_TRUE(repeating->isValid());
    EXPECT_EQ(repeating->fireDate(), start + 5);

    advance(5);
    EXPECT_EQ(count, 3);
    repeating->invalidate();
}

// Registration order is mixed on purpose, so only sorting by date gives the expected list. At
// equal dates, as with the timer and the deadline at 0.5, the one registered first comes first.
// The timer created at 0.5 falls due at 0.75, inside the same advance(3), and must not wait for
// the next one.
TEST_F(RunLoopTest, TimersBlocksAndDeadlinesRunInDateOrderAtTheirDates) {
    std::vector<std::pair<std::string, TimeInterval>> ran;
    auto note = [&](std::string what) { ran.emplace_back(std::move(what), elapsed()); };
    auto now = DispatchTime::now();

    DispatchQueue::main().asyncAfter(now + 2.0, [&] { note("deadline 2.0"); });
    auto first = Timer::scheduledTimer(0.5, false, [&](Timer&) {
        note("timer 0.5");
        Timer::scheduledTimer(0.25, false, [&](Timer&) { note("timer added at 0.5 for 0.75"); });
    });
    DispatchQueue::main().asyncAfter(now + 0.5, [&] { note("deadline 0.5"); });
    // The returned timer is dropped at once and still has to fire, so the loop itself must keep a
    // scheduled timer alive.
    Timer::scheduledTimer(1.5, false, [&](Timer&) { note("timer 1.5"); });
    DispatchQueue::main().asyncAfter(now + -1.0, [&] { note("deadline in the past"); });
    DispatchQueue::main().async([&] { note("block"); });

    advance(3);
    std::vector<std::pair<std::string, TimeInterval>> expected{
        {"deadline in the past", 0.0},
        {"block", 0.0},
        {"timer 0.5", 0.5},
        {"deadline 0.5", 0.5},
        {"timer added at 0.5 for 0.75", 0.75},
        {"timer 1.5", 1.5},
        {"deadline 2.0", 2.0},
    };
    EXPECT_EQ(ran, expected);
    // The last entry ran at 2.0, but the clock still goes on to the full 3 seconds.
    EXPECT_EQ(elapsed(), 3.0);
}

TEST_F(RunLoopTest, RunUntilADateReturnsTrueAtTheDateAndFalseWhenStopped) {
    EXPECT_TRUE(NSRunLoop::main().run(start + 2.0));
    EXPECT_EQ(elapsed(), 2.0);

    // Scheduled at 2.0, this fires at 3.0 and ends the run seven seconds before its limit. The
    // false result is how a caller tells a stop from a limit that was reached.
    Timer::scheduledTimer(1.0, false, [](Timer&) { NSRunLoop::main().stop(); });
    EXPECT_FALSE(NSRunLoop::main().run(start + 10.0));
    EXPECT_EQ(elapsed(), 3.0);

    // A limit already passed still runs what is due.
    bool ran = false;
    DispatchQueue::main().async([&] { ran = true; });
    EXPECT_TRUE(NSRunLoop::main().run(start));
    EXPECT_TRUE(ran);
}

// A quit handler that waits in 0.1 s steps for a task to end, while the loop goes on
// with the blocks and timers of others.
TEST_F(RunLoopTest, NestedRunWaitsInShortStepsWhileOthersGoOn) {
    bool taskDone = false;
    int steps = 0;
    int depthSeenByOthers = 0;
    TimeInterval handlerEnded = -1;

    DispatchQueue::main().async([&] {
        // The nested runs end at 0.1, 0.2, 0.3 and 0.4. The timer at 0.35 sets the flag during the
        // fourth, so the loop leaves after 4 steps at 0.4. The bound of 100 steps keeps a timer
        // that never fires from hanging the test.
        while (!taskDone && steps < 100) {
            NSRunLoop::main().run(Date::now() + 0.1);
            ++steps;
        }
        handlerEnded = elapsed();
        NSRunLoop::main().stop();
    });
    // Queued behind the waiting handler, this block can run only inside the handler's nested run,
    // hence depth 2: the outer run and the nested one.
    DispatchQueue::main().async([&] { depthSeenByOthers = NSRunLoop::main().runDepth(); });
    Timer::scheduledTimer(0.35, false, [&](Timer&) { taskDone = true; });

    NSRunLoop::main().run();
    EXPECT_EQ(NSRunLoop::main().runDepth(), 0);
    EXPECT_EQ(depthSeenByOthers, 2);
    EXPECT_EQ(steps, 4);
    EXPECT_NEAR(handlerEnded, 0.4, 1e-6); // times near 8e8 s carry about 1e-7 of rounding
}

// Both timers are due at 1.0 and both blocks run the loop, so whichever goes first, the other can
// fire at 1.0 only inside that nested run. The timer at 1.5 must also get through while both
// blocks are still busy. The repeating timer misses 2.0 and 3.0 because its own block has not
// returned.
TEST_F(RunLoopTest, TimerWhoseBlockRunsTheLoopIsNotFiredAgainInside) {
    std::vector<TimeInterval> oneShotFiredAt, repeatingFiredAt, otherFiredAt;
    Timer::scheduledTimer(1.0, false, [&](Timer&) {
        oneShotFiredAt.push_back(elapsed());
        NSRunLoop::main().run(Date::now() + 2.0); // a modal question answered after 2 s
    });
    auto repeating = Timer::scheduledTimer(1.0, true, [&](Timer&) {
        repeatingFiredAt.push_back(elapsed());
        // Only the first firing nests. Otherwise the firing at 3.5 would keep the loop busy again
        // and the one at 4.0 would be lost.
        if (repeatingFiredAt.size() == 1)
            NSRunLoop::main().run(Date::now() + 2.5);
    });
    Timer::scheduledTimer(1.5, false, [&](Timer&) { otherFiredAt.push_back(elapsed()); });

    advance(4);
    EXPECT_EQ(oneShotFiredAt, std::vector<TimeInterval>{1.0});
    // Busy in its own block until 3.5: one late firing, then back on its schedule.
    EXPECT_EQ(repeatingFiredAt, (std::vector<TimeInterval>{1.0, 3.5, 4.0}));
    EXPECT_EQ(otherFiredAt, std::vector<TimeInterval>{1.5});
    repeating->invalidate();
}

TEST_F(RunLoopTest, StopEndsOnlyTheInnermostRun) {
    std::vector<std::string> ran;
    std::optional<bool> nestedResult;

    DispatchQueue::main().async([&] {
        // Queued before the nested run starts, so that run finds the stop waiting. The block that
        // stops the outer run is queued only after the nested run has returned; if one stop ended
        // both runs, its entry would be missing from the list.
        DispatchQueue::main().async([&] {
            ran.push_back("inner stops");
            NSRunLoop::main().stop();
        });
        nestedResult = NSRunLoop::main().run(Date::distantFuture());
        ran.push_back("nested returned");
        DispatchQueue::main().async([&] {
            ran.push_back("outer goes on");
            NSRunLoop::main().stop();
        });
    });
    NSRunLoop::main().run();

    EXPECT_EQ(nestedResult, false);
    EXPECT_EQ(ran, (std::vector<std::string>{"inner stops", "nested returned", "outer goes on"}));
    EXPECT_EQ(elapsed(), 0.0);
}

TEST_F(RunLoopTest, StopFromAnotherThreadWakesAWaitingRun) {
    std::thread stopper;
    // Started from inside the run, so that the stop cannot come before the run began.
    DispatchQueue::main().async([&] { stopper = std::thread([] { NSRunLoop::main().stop(); }); });
    // This run has no limit, so only the stop from the other thread can end it. A stop that failed
    // to wake the waiting loop would show as a hang, not as a failed check.
    NSRunLoop::main().run();
    stopper.join();
    EXPECT_EQ(NSRunLoop::main().runDepth(), 0);
}

TEST_F(RunLoopTest, BlocksPerformedFromOtherThreadsRunInOrderOnTheMainThread) {
    std::vector<int> order;
    bool allOnMain = true;
    std::thread producer([&] {
        for (int i = 0; i < 200; ++i)
            NSRunLoop::main().perform([&, i] {
                order.push_back(i);
                allOnMain = allOnMain && platform::isMainThread();
            });
        // The stop travels as the last block rather than as a direct call from the producer, so
        // the run cannot end before the 200 blocks ahead of it are done. The vector needs no lock
        // because the blocks touch it on the main thread, which reads it after the run.
        NSRunLoop::main().perform([] { NSRunLoop::main().stop(); });
    });
    NSRunLoop::main().run();
    producer.join();

    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
    EXPECT_TRUE(allOnMain);
}

TEST(RunLoopDeathTest, RunOffTheMainThreadAborts) {
    // The threadsafe style starts the test program anew for the child process instead of going on
    // from a bare fork, which matters because the statement creates a thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(std::thread([] { NSRunLoop::main().run(Date::now()); }).join(), "main thread");
}

} // namespace

TEST_F(RunLoopTest, TimersFireOnlyInTheModesTheyWereAddedForWhileBlocksRunInEvery) {
    using Mode = NSRunLoop::Mode;
    std::vector<std::string> fired;
    auto plain = Timer::scheduledTimer(0.5, true, [&](Timer&) { fired.push_back("default"); });
    auto tracking = Timer::make(start + 0.5, 0.5, true, [&](Timer&) { fired.push_back("tracking"); });
    NSRunLoop::main().addTimer(tracking, Mode::eventTracking);
    auto modal = Timer::make(start + 0.5, 0.5, true, [&](Timer&) { fired.push_back("modal"); });
    NSRunLoop::main().addTimer(modal, Mode::defaultMode);
    NSRunLoop::main().addTimer(modal, Mode::modalPanel); // a second mode for the same timer
    auto everywhere = Timer::make(start + 0.5, 0.5, true, [&](Timer&) { fired.push_back("common"); });
    NSRunLoop::main().addTimer(everywhere, Mode::common);

    // A run up to a date leaves what falls due at that very date to the next pass.
    auto runUntil = [](Mode mode, Date limit) {
        // For example, run() up to 0.5 brings the clock to 0.5 without firing a timer dated 0.5;
        // runPending() in the same mode then fires it.
        NSRunLoop::main().run(mode, limit);
        NSRunLoop::main().runPending(mode);
    };
    std::optional<Mode> modeOfBlock;
    DispatchQueue::main().async([&] { modeOfBlock = NSRunLoop::main().currentMode(); });
    runUntil(Mode::eventTracking, start + 0.5);
    EXPECT_EQ(modeOfBlock, Mode::eventTracking);
    EXPECT_EQ(fired, (std::vector<std::string>{"tracking", "common"}));
    EXPECT_EQ(plain->fireDate(), start + 0.5); // waits for a run in its own mode

    fired.clear();
    runUntil(Mode::modalPanel, start + 1.0);
    // The modal timer, due since 0.5, fires late once, then on its schedule.
    EXPECT_EQ(fired, (std::vector<std::string>{"modal", "modal", "common"}));

    fired.clear();
    // The default timer has waited since 0.5, so it fires once late at 1.0 and again at 1.5. The
    // modal timer, added for this mode too, already fired at 1.0 and adds only 1.5.
    runUntil(Mode::defaultMode, start + 1.5);
    EXPECT_EQ(fired, (std::vector<std::string>{"default", "default", "modal", "common"}));
    EXPECT_FALSE(NSRunLoop::main().currentMode());
    for (auto& timer : {plain, tracking, modal, everywhere})
        timer->invalidate();
}

TEST_F(RunLoopTest, AWaitInOneModeSleepsThroughTimersOfAnother) {
    bool fired = false;
    Timer::scheduledTimer(1.0, false, [&](Timer&) { fired = true; });
    // A deadline of the main queue is kept in every mode.
    bool deadline = false;
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 2.0, [&] { deadline = true; });

    NSRunLoop::main().run(NSRunLoop::Mode::eventTracking, start + 3.0);
    EXPECT_FALSE(fired);
    EXPECT_TRUE(deadline);
    EXPECT_EQ(elapsed(), 3.0);
    // Moves no time at all, yet fires the timer that has been due since 1.0, now that its mode is
    // served.
    advance(0);
    EXPECT_TRUE(fired);
}
