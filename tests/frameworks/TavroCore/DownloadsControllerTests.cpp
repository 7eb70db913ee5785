/*
 * Drives the download queue end to end against a test server and checks what it leaves behind.
 * Tests hand links or ready-made downloaders to the controller, spin the main loop until the
 * recording delegate or the server reports the awaited point, then compare the delegate's event
 * log, the downloads folder, the stored records and the byte ranges the server was asked for.
 * Preferences are set before downloaders are added, because queueing acts on them. Server paths
 * under /gate/ hold a transfer half way until open() is called, which gives tests a stable moment
 * to pause, remove or kill it. The kill test also needs a second run of this executable as its
 * child.
 */
#include "EngineTestSupport.h"

#include <Foundation/NotificationCenter.h>
#include <Foundation/Paths.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/QXRangeMap.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/wait.h>

namespace fs = std::filesystem;
using platform::testing::runMainLoopUntil;
using State = QXDownloader::State;

namespace {

// Shared ground for the queue tests. They count from an empty queue: one added link must give
// exactly one downloader, so a download left over from an earlier test would break the
// expectations.
class DownloadsControllerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Installed before the controller is fetched, because the delayed writes of the queue are
        // tested by moving this clock by hand instead of waiting.
        clock = platform::testing::ManualClock::install();
        controller = QXDownloadsController::shared();
        controller->setDelegate(delegate);
    }

    // Lists whatever is in the folder, partial files included, so comparing it with the finished
    // names also proves that no .part file stayed behind.
    std::vector<std::string> downloadedFiles() const { return folderContents(platform::Paths::downloadsDirectory()); }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<QXDownloadsController> controller;
    // Built with the fixture, so it exists before SetUp hands it to the controller. GoogleTest
    // makes a new fixture for each test, which gives every test an empty event log.
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
};

struct EndToEndCase {
    const char* name;
    // The first path component selects how the server behaves; the last one, video.mp4, is the
    // file name the test expects on disk.
    const char* path;
    bool expectsResume; // a later request continues from where the broken one stopped
    bool chunked;       // the file comes over several connections
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages instead of its raw bytes.
void PrintTo(const EndToEndCase& c, std::ostream* os) {
    *os << c.name;
}

class EndToEnd : public DownloadsControllerTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P(EndToEnd, DownloadsTheServedFileThroughTheQueue) {
    // 3 * 1024 * 1024 + 123 is 3145851 bytes, an odd length, so splitting the file into equal
    // parts leaves a remainder that must not get lost.
    TestServer server(makeBody(3 * 1024 * 1024 + 123));
    controller->processLinks({*URL::fromString(server.url(GetParam().path))}, std::nullopt,
                             QXDownloader::PostProcessingOption::followPreference);

    // Both events are awaited because nothing here fixes whether the download or the link
    // processing ends first.
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1 && delegate->count("links end"); }, 30));
    auto downloaders = controller->downloaders();
    ASSERT_EQ(downloaders.size(), 1u);
    auto d = downloaders[0];
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    ASSERT_TRUE(d->fileURL());
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "video.mp4");
    // Comparing hashes keeps a mismatch from printing megabytes of body, yet still catches chunks
    // written at the wrong offset, which a size check would miss.
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(server.body()));
    EXPECT_EQ(downloadedFiles(), std::vector<std::string>{"video.mp4"}); // no partial file left
    EXPECT_EQ(d->progress().completedBytes, static_cast<std::int64_t>(server.body().size()));

    EXPECT_TRUE(delegate->mainThreadOnly);
    EXPECT_TRUE(delegate->containsInOrder({"links begin", "add", "state 0", "state 1", "state 4", "begin", "progress",
                                           "state 6", "finish"}))
        << ::testing::PrintToString(delegate->events);
    // Checked apart from the sequence above: the end of link processing has to follow the add, but
    // may fall anywhere among the later state changes.
    EXPECT_TRUE(delegate->containsInOrder({"add", "links end"}));
    EXPECT_TRUE(delegate->failedLinks.empty());

    // The file's name is asked for first, then the transfer proves the server's ranges.
    auto ranges = server.ranges();
    // Must stop the test when it fails: the lines below index the first two entries and search
    // from begin() + 2.
    ASSERT_GE(ranges.size(), 2u) << ::testing::PrintToString(ranges);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=0-");
    // Where the /drop/ path is expected to break off: 3145851 / 8 is 393231 in integer division,
    // giving "bytes=393231-".
    auto broken = "bytes=" + std::to_string(server.body().size() / 8) + "-";
    // Tells a chunk request from an open-ended one: "bytes=100-199" is closed, "bytes=0-" is not.
    // The prefix test comes first so that back() is not reached for the empty entry of a request
    // without a range.
    auto closedRange = [](const std::string& r) { return r.starts_with("bytes=") && r.back() != '-'; };
    if (GetParam().expectsResume) {
        // Only the prefix is compared, so the continuing request may be open-ended or name an end
        // of its own.
        EXPECT_TRUE(std::any_of(ranges.begin() + 2, ranges.end(), [&](auto& r) {
            return r.starts_with(broken);
        })) << ::testing::PrintToString(ranges);
    }
    if (GetParam().chunked) {
        EXPECT_TRUE(std::any_of(ranges.begin() + 2, ranges.end(), closedRange))
            << ::testing::PrintToString(ranges);
    } else {
        // Searches from the very first request: a server without range support must not be asked
        // for a chunk at any time.
        EXPECT_TRUE(std::none_of(ranges.begin(), ranges.end(), closedRange))
            << ::testing::PrintToString(ranges);
    }
}

// The last argument turns the case name into the end of the test name, as in
// Server/EndToEnd.DownloadsTheServedFileThroughTheQueue/WithRanges. GoogleTest requires these
// names to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Server, EndToEnd,
                         ::testing::Values(EndToEndCase{"WithRanges", "/range/video.mp4", false, true},
                                           EndToEndCase{"WithoutRanges", "/norange/video.mp4", false, false},
                                           EndToEndCase{"ConnectionDropped", "/drop/video.mp4", true, true},
                                           EndToEndCase{"Redirected", "/redirect/video.mp4", false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One link is a web page and the other has a scheme that is not HTTP. Both must be reported as
// failed while the run still ends normally, with no "add" in the log.
TEST_F(DownloadsControllerTest, LinksNoDownloaderTakesEndLinkProcessingAsFailed) {
    controller->processLinks({*URL::fromString("https://example.com/watch?v=1"), *URL::fromString("ftp://h/a.mp4")},
                             std::nullopt, QXDownloader::PostProcessingOption::followPreference);
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("links end") == 1; }));
    EXPECT_EQ(controller->numberOfDownloaders(), 0u);
    ASSERT_EQ(delegate->failedLinks.size(), 2u);
    EXPECT_EQ(delegate->failedLinks[0].url.absoluteString(), "https://example.com/watch?v=1");
    EXPECT_FALSE(controller->isProcessingLinks());
    // The whole log is compared, so an extra event of any kind fails the test too.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"links begin", "links end"}));
}

TEST_F(DownloadsControllerTest, StartsAtMostTheConfiguredNumberAtOnceAndHonoursManualStart) {
    QXPreferencesTavroCore::setMaxNumberOfConcurrentDownloads(0); // counts as 1
    // With the limit at one, the gated transfer occupies the only slot until open(), which keeps
    // the counts below steady while they are read.
    TestServer server(makeBody(256 * 1024));
    std::vector<std::shared_ptr<QXDownloader>> list;
    for (int i = 0; i < 3; ++i)
        list.push_back(std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/gate/v.mp4")),
                                                              QXDownloadQualities::empty()));
    controller->addDownloaders(list);
    ASSERT_TRUE(runMainLoopUntil([&] { return server.halfSent(); }));
    // Awaited rather than checked at once, since the other two prepare in the background and may
    // reach the waiting state after the first has begun its transfer.
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->numberOfDownloadersWaitingToStart() == 2; }));
    EXPECT_EQ(controller->numberOfDownloadersInProgress(), 1u);
    EXPECT_GE(controller->progressValue(), 0.0);
    server.open();
    ASSERT_TRUE(waitUntilAllFinished(*controller, 3));
    // All three share one URL, so the later ones get numbered names. "v 2.mp4" is listed before
    // "v.mp4" because a space sorts before a dot.
    EXPECT_EQ(downloadedFiles(), (std::vector<std::string>{"v 2.mp4", "v 3.mp4", "v.mp4"}));
    // -1 stands for no progress to show once nothing is running; during the transfer above the
    // value was at least 0.
    EXPECT_EQ(controller->progressValue(), -1.0);
    EXPECT_EQ(controller->downloaderStatistics(false), "3 downloads, 3 finished");
}

TEST_F(DownloadsControllerTest, WithoutAutomaticStartADownloadWaitsForStart) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    TestServer server(makeBody(1000));
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/range/a.mp4")),
                                                    QXDownloadQualities::empty());
    controller->addDownloaders({d});
    // Preparation still runs without automatic start; only the transfer is held back, so the
    // download counts as waiting.
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("state 1") == 1; }));
    EXPECT_EQ(d->state(), State::prepared);
    EXPECT_EQ(controller->numberOfDownloadersWaitingToStart(), 1u);
    d->start();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }));
    EXPECT_FALSE(d->error());
}

TEST_F(DownloadsControllerTest, RemovalStopsTheDownloadAndDeletesItsPartialFile) {
    TestServer server(makeBody(512 * 1024));
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/gate/a.mp4")),
                                                    QXDownloadQualities::empty());
    controller->addDownloaders({d});
    // Waits for the partial path as well as for the server, because the next line dereferences it,
    // and the path must be copied before the removal.
    ASSERT_TRUE(runMainLoopUntil([&] { return server.halfSent() && d->partialFilePath(); }));
    auto partial = *d->partialFilePath();
    controller->removeDownloaders({d});
    // Opened only after the removal: a transfer that was not really stopped could now run to its
    // end and leave a file, which the last check would find.
    server.open();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("remove") == 1 && !fs::exists(partial); }));
    EXPECT_EQ(controller->numberOfDownloaders(), 0u);
    EXPECT_EQ(downloadedFiles(), std::vector<std::string>{});
}

TEST_F(DownloadsControllerTest, PauseKeepsThePartialFileAndResumeContinuesWithARange) {
    TestServer server(makeBody(512 * 1024));
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url("/gate/a.mp4")),
                                                    QXDownloadQualities::empty());
    controller->addDownloaders({d});
    // Some bytes must have been counted before the pause. With none, resuming from 0 would be
    // correct and the final range check would fail for no reason.
    ASSERT_TRUE(runMainLoopUntil([&] { return server.halfSent() && d->progress().completedBytes > 0; }));
    d->pause();
    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == State::paused; }));
    ASSERT_TRUE(d->partialFilePath());
    EXPECT_TRUE(fs::exists(*d->partialFilePath()));
    // The gate opens while the download is paused, so the second half can only arrive through the
    // resumed transfer.
    server.open();
    d->resume();
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }));
    ASSERT_FALSE(d->error());
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(server.body()));
    // Resumed from what the partial file held, not from the start.
    auto ranges = server.ranges();
    // At least three requests: one for the name, one for the first transfer and one for the
    // resumed transfer, which is the last.
    ASSERT_GE(ranges.size(), 3u);
    EXPECT_TRUE(ranges.back().starts_with("bytes=")) << ::testing::PrintToString(ranges);
    EXPECT_FALSE(ranges.back().starts_with("bytes=0-")) << ::testing::PrintToString(ranges);
}

TEST_F(DownloadsControllerTest, ADownloadIsStoredWhenAddedAndItsChangesFollow) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    // No server is needed at this address: automatic start is off and the test goes no further
    // than the prepared state.
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString("http://127.0.0.1:9/clip.mp4"),
                                                    QXDownloadQualities::empty());
    d->setCustomTitle("My clip");
    d->setPriority(QXDownloader::Priority::high);
    controller->addDownloaders({d});
    // On disk before anything acts on it.
    auto stored = storedRecord(d->uuid());
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->url, "http://127.0.0.1:9/clip.mp4");
    EXPECT_EQ(stored->state, static_cast<int>(State::queuedForPreparation));

    ASSERT_TRUE(runMainLoopUntil([&] { return d->state() == State::prepared; }));
    EXPECT_EQ(storedRecord(d->uuid())->state, static_cast<int>(State::queuedForPreparation)); // debounced
    // Moves the manual clock by one second, which makes the delayed write due without any real
    // waiting.
    platform::testing::advance(1.0);
    EXPECT_EQ(storedRecord(d->uuid())->state, static_cast<int>(State::prepared));

    // A second controller beside the shared one plays the next start of the program: what it knows
    // of the download can only come from the store.
    auto next = std::make_shared<QXDownloadsController>();
    auto nextDelegate = std::make_shared<RecordingDelegate>();
    next->restorePreviousSessionOrResetQueue();
    // Set after the restore on purpose: the "add" for a restored download must still reach a
    // delegate that arrives this late.
    next->setDelegate(nextDelegate);
    ASSERT_EQ(next->numberOfDownloaders(), 1u);
    auto restored = next->downloaders()[0];
    EXPECT_EQ(restored->uuid(), d->uuid());
    EXPECT_EQ(restored->url(), d->url());
    EXPECT_EQ(restored->state(), State::prepared);
    EXPECT_EQ(restored->metadata().title, "My clip");
    EXPECT_TRUE(restored->metadata().hasCustomTitle);
    EXPECT_EQ(restored->priority(), QXDownloader::Priority::high);
    ASSERT_TRUE(runMainLoopUntil([&] { return nextDelegate->count("add") == 1; }));
}

TEST_F(DownloadsControllerTest, ResetQueueOnLoadDropsTheSavedQueue) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    controller->addDownloaders({std::make_shared<HTTPDirectDownloader>(
        *URL::fromString("http://127.0.0.1:9/a.mp4"), QXDownloadQualities::empty())});
    QXDownloadsController::resetQueueOnLoad = true;
    auto next = std::make_shared<QXDownloadsController>();
    next->restorePreviousSessionOrResetQueue();
    // The flag is static and outlives this test, so it is cleared before the checks; left on, it
    // would empty the queue in later tests that restore a session.
    QXDownloadsController::resetQueueOnLoad = false;
    EXPECT_EQ(next->numberOfDownloaders(), 0u);
    EXPECT_TRUE(storedRecords().empty());
}

TEST_F(DownloadsControllerTest, TheTerminationNotificationWritesPendingChanges) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    auto d = std::make_shared<HTTPDirectDownloader>(*URL::fromString("http://127.0.0.1:9/a.mp4"),
                                                    QXDownloadQualities::empty());
    controller->addDownloaders({d});
    d->setPriority(QXDownloader::Priority::low);
    // The new priority is still pending, as the clock has not moved. That makes the notification
    // the only thing that can have written it by the last check.
    EXPECT_EQ(storedRecord(d->uuid())->priority, static_cast<int>(QXDownloader::Priority::normal));
    NotificationCenter::defaultCenter().post("NSApplicationWillTerminateNotification");
    EXPECT_EQ(storedRecord(d->uuid())->priority, static_cast<int>(QXDownloader::Priority::low));
}

// The child half of the tests that kill a download: a separate run of this executable
// (spawnEngineChild) that downloads until the parent kills it.
TEST(EngineChild, DownloadsUntilKilled) {
    const char* home = std::getenv("TAVRO_ENGINE_CHILD_HOME");
    const char* link = std::getenv("TAVRO_ENGINE_CHILD_URL");
    // In an ordinary run of the whole suite the variables are unset, and the test skips itself
    // instead of downloading for a minute.
    if (!home || !link)
        GTEST_SKIP() << "only run by KilledProcess";
    // Set before the controller is fetched, so that the child's queue and partial file land where
    // the parent will look for them.
    setenv("TAVRO_HOME", home, 1);
    auto controller = QXDownloadsController::shared();
    controller->processLinks({*URL::fromString(link)}, std::nullopt, QXDownloader::PostProcessingOption::followPreference);
    // The condition never holds, so this just keeps the loop turning. Its 60 seconds outlast the
    // parent's 30-second wait, so reaching the next line means the kill did not come.
    runMainLoopUntil([] { return false; }, 60);
    FAIL() << "was not killed";
}

TEST_F(DownloadsControllerTest, ADownloadOfAKilledProcessContinuesAtTheNextStart) {
    TestServer server(makeBody(2 * 1024 * 1024 + 7));
    pid_t child = spawnEngineChild(server.url("/gate/movie.mp4"));
    ASSERT_GT(child, 0);

    // Killed once half the file is on disk and its range map says so (the map follows the
    // disk by up to a second: what it does not claim yet is asked for again).
    auto partial = platform::Paths::downloadsDirectory() + "/movie.mp4.part";
    // The body has 2097159 bytes, so half is 1048579, rounded down.
    auto half = server.body().size() / 2;
    bool ready = runMainLoopUntil(
        [&] {
            // Until the child has created the file, file_size reports an error through this code
            // instead of throwing, and the size is not used.
            std::error_code ignored;
            auto size = static_cast<std::int64_t>(fs::file_size(partial, ignored));
            if (!server.halfSent() || ignored)
                return false;
            auto map = QXRangeMap::read(partial, size);
            std::int64_t claimed = 0;
            if (map)
                for (auto& r : map->ranges)
                    claimed += r.end - r.start;
            // Ranges are half-open, so end - start is their length: 0 to 1048579 claims 1048579
            // bytes, just enough. A map that cannot be read yet claims nothing and the wait goes
            // on.
            return claimed >= static_cast<std::int64_t>(half);
        },
        30);
    // Killed and reaped before the wait's result is checked; asserting first would leave the child
    // running whenever the test fails.
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(ready);
    // Rules out a child that ended by itself, for instance by skipping: the restart below has to
    // follow a real kill.
    ASSERT_TRUE(WIFSIGNALED(status));
    // Opened only once the child is gone, so the second half can be fetched by this process alone.
    server.open();

    controller->restorePreviousSessionOrResetQueue();
    ASSERT_EQ(controller->numberOfDownloaders(), 1u);
    auto d = controller->downloaders()[0];
    ASSERT_TRUE(runMainLoopUntil([&] { return delegate->count("finish") == 1; }, 30));
    ASSERT_FALSE(d->error()) << d->error()->localizedDescription;
    EXPECT_EQ(d->fileURL()->lastPathComponent(), "movie.mp4");
    EXPECT_EQ(sha256(readFile(d->fileURL()->path())), sha256(server.body()));
    EXPECT_EQ(downloadedFiles(), std::vector<std::string>{"movie.mp4"});
    // The child asked for the name, then for the file from 0; after the kill only what the
    // map does not claim (the half beyond the gate) is asked for.
    auto ranges = server.ranges();
    ASSERT_GE(ranges.size(), 3u) << ::testing::PrintToString(ranges);
    EXPECT_EQ(ranges[0], "");
    EXPECT_EQ(ranges[1], "bytes=0-");
    for (std::size_t i = 2; i < ranges.size(); ++i) {
        long long start = -1;
        // start stays -1 if the text does not parse, so a request without a range fails the check
        // below. "bytes=1048579-" passes, "bytes=0-" does not.
        std::sscanf(ranges[i].c_str(), "bytes=%lld-", &start);
        EXPECT_GE(start, static_cast<long long>(half)) << ranges[i];
    }
}

} // namespace

namespace {

// The counts as a walk over the whole queue finds them.
QXDownloadsController::StateCounts scannedCounts(const QXDownloadsController& controller) {
    QXDownloadsController::StateCounts counts;
    for (auto& d : controller.downloaders()) {
        ++counts.byState[static_cast<std::size_t>(d->state())];
        // Failed downloads are a subset of the finished ones: a download that ended with an error
        // adds to both counts.
        counts.failed += d->state() == State::finished && d->error().has_value();
    }
    return counts;
}

void expectCountsMatchTheQueue(const QXDownloadsController& controller, const char* when) {
    // Downloads prepare in the background, and a count follows its download's state a
    // moment after the state changes: a lasting difference is the fault.
    QXDownloadsController::StateCounts counts, scanned;
    // The result is ignored on purpose. After a timeout the last pair of counts is still in the
    // variables, and the expectations below report how they differ.
    runMainLoopUntil(
        [&] {
            counts = controller.stateCounts();
            scanned = scannedCounts(controller);
            return counts.byState == scanned.byState && counts.failed == scanned.failed;
        },
        5);
    EXPECT_EQ(counts.byState, scanned.byState) << when;
    EXPECT_EQ(counts.failed, scanned.failed) << when;
    EXPECT_EQ(counts.total(), controller.numberOfDownloaders()) << when;
    auto list = controller.downloaders();
    // Each download must be found at its own place in the list, which catches positions left stale
    // by a removal.
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(controller.index(list[i]), i) << when;
}

TEST_F(DownloadsControllerTest, CountsByStateAndPositionsFollowEveryChange) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    TestServer server(makeBody(2000));
    std::vector<std::shared_ptr<QXDownloader>> list;
    for (const char* path : {"/range/a.mp4", "/missing/b.mp4", "/range/c.mp4", "/range/d.mp4"})
        list.push_back(std::make_shared<HTTPDirectDownloader>(*URL::fromString(server.url(path)),
                                                              QXDownloadQualities::empty()));
    auto a = list[0], b = list[1], c = list[2], d = list[3];
    controller->addDownloaders(list);
    expectCountsMatchTheQueue(*controller, "added");
    // The missing file may fail during preparation or only once started. Summing prepared and
    // failed gives 4 either way.
    ASSERT_TRUE(runMainLoopUntil([&] {
        return controller->numberOfDownloaders(State::prepared) + controller->stateCounts().failed == 4;
    }));
    expectCountsMatchTheQueue(*controller, "prepared");
    a->start();
    b->start();
    ASSERT_TRUE(runMainLoopUntil([&] { return controller->numberOfDownloaders(State::finished) == 2; }));
    expectCountsMatchTheQueue(*controller, "two ended");
    auto counts = controller->stateCounts();
    EXPECT_EQ(counts.failed, 1u);
    // Two downloads have finished and one of them failed, which leaves 2 - 1 = 1 success. The
    // statistics text also says "1 finished", so it counts successes there, not the finished
    // state.
    EXPECT_EQ(counts.succeeded(), 1u);
    EXPECT_EQ(counts[State::prepared], 2u);
    EXPECT_EQ(controller->downloaderStatistics(false), "4 downloads, 1 finished, 1 failed");

    controller->removeDownloaders({a});
    expectCountsMatchTheQueue(*controller, "first removed");
    EXPECT_FALSE(controller->index(a));
    // The queue is now b, c, d, so d has moved from position 3 to 2.
    EXPECT_EQ(controller->index(d), 2u);

    b->restart(); // a failed download loses its error with its state
    expectCountsMatchTheQueue(*controller, "restarted");
    ASSERT_TRUE(runMainLoopUntil([&] { return b->state() == State::finished; }));
    c->start();
    ASSERT_TRUE(runMainLoopUntil([&] { return c->state() == State::finished; }));
    expectCountsMatchTheQueue(*controller, "all but one ended");
    // b has failed again on the same missing file, c has succeeded, and d, never started, appears
    // only in the total.
    EXPECT_EQ(controller->downloaderStatistics(false), "3 downloads, 1 finished, 1 failed");
    controller->removeDownloaders({b, c, d});
    EXPECT_EQ(controller->stateCounts().total(), 0u);
    EXPECT_EQ(controller->downloaderStatistics(false), "No downloads");
}

} // namespace
