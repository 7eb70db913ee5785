// The real engine downloads from a loopback server with the progress manager as its
// delegate; an observer that follows added downloads, as a queue controller does, hears
// the events in the order the manager relays them.
#include "EngineTestSupport.h"
#include "ProgressTestSupport.h"

#include <testing/FreeDiskSpace.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingSoundOutput.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using platform::testing::runMainLoopUntil;

// One download from the test server: the path asked for, whether it should succeed, and the one
// sound expected at its end.
struct EndToEndCase {
    const char* name;
    const char* path;
    bool succeeds;
    const char* sound;
};

void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.name;
}

// Whether `expected` occurs in `events` in this order (other events may come between).
bool containsInOrder(const std::vector<std::string>& events, const std::vector<std::string>& expected) {
    auto at = events.begin();
    for (auto& e : expected) {
        // Takes the earliest match and then steps past it, so one event cannot serve twice:
        // expecting "overall" two times fails against a log that holds it once.
        at = std::find(at, events.end(), e);
        if (at == events.end())
            return false;
        ++at;
    }
    return true;
}

class ProgressManagerEndToEnd : public ::testing::TestWithParam<EndToEndCase> {};

TEST_P(ProgressManagerEndToEnd, RelaysTheEnginesEventsAndPlaysTheSound) {
    platform::testing::ManualClock::install();
    auto sounds = platform::testing::RecordingSoundOutput::install();
    frameworks::testing::FreeDiskSpace::install();
    auto manager = QXProgressManager::shared();
    auto log = std::make_shared<std::vector<std::string>>();
    auto queue = std::make_shared<RecordingObserver>("", log);
    // The three registrations below cover only the queue, link and overall lists. Events such as
    // "begin" and "finish" reach this observer because it follows each download it hears being
    // added.
    queue->followsAddedDownloads = true;
    manager->addQueueStateObserver(queue);
    manager->addLinkProcessingProgressObserver(queue);
    manager->addOverallProgressObserver(queue);
    // Registering for the overall progress reports a value at once; clearing drops that entry so
    // the log holds only what the download causes.
    log->clear();

    // 2,097,229 bytes: large enough to arrive in several pieces, with 77 bytes left over after the
    // last full mebibyte.
    TestServer server(makeBody(2 * 1024 * 1024 + 77));
    auto engine = QXDownloadsController::shared();
    ASSERT_EQ(engine->delegate(), manager);
    engine->processLinks({*URL::fromString(server.url(GetParam().path))}, std::nullopt,
                         QXDownloader::PostProcessingOption::followPreference);

    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // Waits for the sound as well as the last event, as the two need not arrive together.
            return std::count(log->begin(), log->end(), "queue finish") == 1 &&
                   sounds->playedPaths().size() == 1;
        },
        30))
        << ::testing::PrintToString(*log);

    auto d = engine->downloaders().at(0);
    EXPECT_EQ(!d->error(), GetParam().succeeds);
    if (GetParam().succeeds) {
        EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(server.body()));
        EXPECT_TRUE(containsInOrder(*log, {"links begin", "overall", "queue add", "state 1", "overall",
                                           "state 4", "overall", "begin", "overall", "progress", "overall",
                                           "state 6", "overall", "finish", "queue finish"}))
            << ::testing::PrintToString(*log);
    } else {
        // A failed download still reaches its final state and reports its finish. Since other
        // events may come between, this list does not say whether a "begin" was heard.
        EXPECT_TRUE(containsInOrder(
            *log, {"links begin", "queue add", "state 4", "state 6", "finish", "queue finish"}))
            << ::testing::PrintToString(*log);
    }
    // Checked apart from the lists above because the end of link processing is only tied to the
    // add, not to a fixed place among the download's states.
    EXPECT_TRUE(containsInOrder(*log, {"queue add", "links end 0"}));
    // The per-download observers hear of the end right before the queue-state observers.
    auto finish = std::find(log->begin(), log->end(), "finish");
    ASSERT_NE(finish, log->end());
    // Both assertions must hold before the next line reads the entry after "finish".
    ASSERT_NE(finish + 1, log->end());
    EXPECT_EQ(*(finish + 1), "queue finish");
    // Every overall value the observer saw lies within 0 and 1.
    for (double p : queue->overallProgress)
        EXPECT_TRUE(p >= 0 && p <= 1) << p;

    EXPECT_EQ(sounds->playedNames(), std::vector<std::string>{GetParam().sound});
}

// The same file must arrive whole with and without range support. The case names become test
// names, so they have to be unique and free of blanks and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Downloads, ProgressManagerEndToEnd,
    ::testing::Values(EndToEndCase{"withRanges", "/range/video.mp4", true, "Finished-signal.aif"},
                      EndToEndCase{"withoutRanges", "/norange/video.mp4", true, "Finished-signal.aif"},
                      EndToEndCase{"missing", "/missing/video.mp4", false, "Failed-halt.aif"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
