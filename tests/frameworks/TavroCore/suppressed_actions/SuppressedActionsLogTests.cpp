// The log of unasked questions: where entries arrive, when it calls back, what survives.
#include <TavroCore/SuppressedActionsLog.h>
#include <TavroCore/SuppressedActionsLogManager.h>

#include <AppKit/NSApplication.h>
#include <Foundation/FileManager.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

using ActionType = SuppressedAction::ActionType;

namespace {

URL link(const char* text) {
    // The optional is dereferenced unchecked, so the text has to be a URL that parses.
    return *URL::fromString(text);
}

void writeLogFile(const std::string& text) {
    auto path = SuppressedActionsLogManager::logFilePath();
    // A test may write the file before anything has been logged, when its directory need not exist
    // yet.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    ASSERT_TRUE(FileManager::defaultManager()->createFile(path, dataFromString(text)));
}

} // namespace

struct SuppressedActionsLogTest : ::testing::Test {
    // With the clock installed, an entry's time can be compared exactly with clock->now().
    void SetUp() override { clock = platform::testing::ManualClock::install(); }
    // The log as the next launch reads it, once this turn of the main loop has ended.
    static std::vector<SuppressedAction> relaunched() {
        // Pending work runs first because changes reach the file only when the turn ends. The new
        // manager then reads that file, so its list shows what was stored and not what shared()
        // holds in memory.
        NSRunLoop::main().runPending();
        return SuppressedActionsLogManager().list();
    }
    std::shared_ptr<platform::testing::ManualClock> clock;
};

TEST_F(SuppressedActionsLogTest, EntriesFromAnyThreadArriveOnTheMainThreadAndCallBackThere) {
    auto& log = SuppressedActionsLogManager::shared();
    std::vector<bool> callbacksOnMain;
    log->setCallback([&] { callbacksOnMain.push_back(platform::isMainThread()); });

    // Constructing the temporary is what records the entry; nothing else is called on it.
    SuppressedActionsLog(ActionType::unsupportedLink, link("https://example.com/a"));
    ASSERT_EQ(log->list().size(), 1u); // at once on the main thread
    EXPECT_EQ(log->list()[0].time, clock->now());

    std::thread([] {
        SuppressedActionsLog(ActionType::duplicateDownloadPrompt, link("https://example.com/b"));
    }).join();
    // The worker has been joined, yet the size is still 1: its entry waits for the main loop,
    // which the next line runs.
    EXPECT_EQ(log->list().size(), 1u);
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return log->list().size() == 2; }));
    EXPECT_EQ(log->list()[1].type, ActionType::duplicateDownloadPrompt);
    EXPECT_EQ(callbacksOnMain, (std::vector<bool>{true, true}));

    // Removing and clearing are no entries: no callback.
    log->remove(5);
    // The list held two entries, so index 5 in the call before lies past its end and must do no
    // harm, while index 0 takes a real one. That leaves an entry for clear to remove.
    log->remove(0);
    log->clear();
    EXPECT_TRUE(log->list().empty());
    EXPECT_EQ(callbacksOnMain.size(), 2u);
}

TEST_F(SuppressedActionsLogTest, EveryChangeIsThereAtTheNextLaunch) {
    auto& log = SuppressedActionsLogManager::shared();
    // The half second and the query string are there to be lost: the comparison after the relaunch
    // needs both back exactly.
    log->record({link("https://example.com/a?session=1"), ActionType::loginPrompt, Date{1000.5}});
    log->record({link("https://example.com/b"), ActionType::unsupportedLink, Date{2000}});
    log->record({link("https://example.com/c"), ActionType::duplicateDownloadPrompt, Date{3000}});
    // The turn's changes are written once it ends.
    EXPECT_FALSE(FileManager::defaultManager()->fileExists(SuppressedActionsLogManager::logFilePath()));
    EXPECT_EQ(relaunched(), log->list());

    // Index 1 is the middle of the three, so a and c must remain, in that order.
    log->remove(1);
    auto afterRemoval = relaunched();
    ASSERT_EQ(afterRemoval.size(), 2u);
    EXPECT_EQ(afterRemoval[0], (SuppressedAction{link("https://example.com/a?session=1"),
                                                 ActionType::loginPrompt, Date{1000.5}}));
    EXPECT_EQ(afterRemoval[1].link, link("https://example.com/c"));

    log->clear();
    EXPECT_TRUE(relaunched().empty());

    // Terminating at once still keeps what came in last.
    log->record({link("https://example.com/d"), ActionType::unsupportedLink, Date{4000}});
    // No turn of the loop runs between the record and this notification, so the entry can be in
    // the file only if the notification itself makes the log write.
    NotificationCenter::defaultCenter().post(NSApplication::willTerminateNotification);
    // The log was cleared before, so the one entry is d.
    EXPECT_EQ(SuppressedActionsLogManager().list().size(), 1u);
}

TEST_F(SuppressedActionsLogTest, UnreadableEntriesAreSkippedAndAnUnreadableFileIsSetAside) {
    // Only the first entry is whole. The others have a type of 7, an empty link, no time, and a
    // string in place of an object; each is dropped without costing the good one.
    writeLogFile(R"({"version":1,"entries":[
        {"link":"https://example.com/kept","type":2,"time":5},
        {"link":"https://example.com/type","type":7,"time":5},
        {"link":"","type":0,"time":5},
        {"link":"https://example.com/time","type":0},
        "not an entry"]})");
    auto kept = SuppressedActionsLogManager().list();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].link, link("https://example.com/kept"));

    // The three texts are broken in different ways: JSON cut short, an array at the top level, and
    // an object where the array of entries belongs.
    for (const char* damaged : {"{\"entries\":[", "[]", "{\"entries\":{}}"}) {
        SCOPED_TRACE(damaged);
        writeLogFile(damaged);
        EXPECT_TRUE(SuppressedActionsLogManager().list().empty());
        auto path = SuppressedActionsLogManager::logFilePath();
        EXPECT_FALSE(FileManager::defaultManager()->fileExists(path));
        // The damaged text is kept unchanged under the new name, and each round's file takes the
        // place of the one set aside before it.
        EXPECT_EQ(stringFromData(*FileManager::defaultManager()->contents(path + ".unreadable")), damaged);
    }
}
