/*
 * Checks that onMain() runs work directly on the main thread and queues it from another, and that
 * a false QXAssert ends the process with its message.
 */
#include <QXCore/DispatchQueue+QXCore.h>
#include <QXCore/QXAssert.h>

#include <Foundation/MainThread.h>
#include <testing/MainLoopWait.h>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(OnMain, RunsAtOnceOnTheMainThreadAndLaterThereFromAnyOther) {
    bool ranAtOnce = false;
    onMain([&] { ranAtOnce = true; });
    EXPECT_TRUE(ranAtOnce);

    std::atomic<bool> ran = false, onMainThread = false;
    std::thread([&] {
        onMain([&] {
            onMainThread = platform::isMainThread();
            ran = true;
        });
    }).join();
    // The thread has already been joined, so onMain() did not wait there for its work.
    EXPECT_FALSE(ran); // waits for the main queue
    EXPECT_TRUE(platform::testing::runMainLoopUntil([&] { return ran.load(); }));
    EXPECT_TRUE(onMainThread);
}

TEST(QXAssertDeathTest, AFalseConditionStopsTheProgramWithTheMessage) {
    QXAssert(true, "never shown");
    EXPECT_DEATH(QXAssert(false, "Nil view layer."), "Nil view layer\\.");
}

} // namespace
