/*
 * Calls the progress manager's engine callbacks directly and checks what it does with them: which
 * observers hear of an event and in what order, what figure the Dock gets, which sound plays, and
 * when free disk space is examined. The fixture sets up a controlled clock, sound output, disk and
 * alert presenter, and observers made by its helper write into one shared log. Most event tests
 * register observers, clear the log if registration wrote to it, fire a callback and compare the
 * log. Sounds appear only after the main run loop's pending work has run, and disk checks depend
 * on moving the clock by hand.
 */
#include "ProgressTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/util/QXTavroDockProgress.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSDockTile.h>
#include <Foundation/RunLoop.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/FreeDiskSpace.h>
#include <testing/ManualClock.h>
#include <testing/RecordingSoundOutput.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <functional>

namespace {

using State = QXDownloader::State;
using Log = std::vector<std::string>;

class ProgressManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        sounds = platform::testing::RecordingSoundOutput::install();
        disk = frameworks::testing::FreeDiskSpace::install();
        presenter = platform::testing::ScriptedPresenter::install();
        manager = QXProgressManager::shared();
        engine = QXDownloadsController::shared();
    }

    std::shared_ptr<RecordingObserver> observer(std::string name) {
        return std::make_shared<RecordingObserver>(std::move(name), log);
    }
    std::vector<std::string> playedSounds() {
        // The sound is not played within the callback itself, so the run loop's pending work must
        // run before the list is read.
        NSRunLoop::main().runPending();
        return sounds->playedNames();
    }
    // A running download in the engine's queue whose progress gives the engine's figure.
    std::shared_ptr<TestDownloader> runningInQueue(std::int64_t completed, std::int64_t total) {
        auto d = TestDownloader::make();
        d->setState(State::downloading);
        // State and progress are set before the download joins the queue, so the engine's overall
        // figure is completed divided by total from the start: 13 of 10 gives 1.3.
        d->setProgress(completed, total);
        engine->addDownloaders({d});
        return d;
    }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::RecordingSoundOutput> sounds;
    std::shared_ptr<frameworks::testing::FreeDiskSpace> disk;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<QXProgressManager> manager;
    std::shared_ptr<QXDownloadsController> engine;
    // One log for all observers, so that the order between different observers can be compared and
    // not just the order within each.
    std::shared_ptr<Log> log = std::make_shared<Log>();
};

TEST_F(ProgressManagerTest, BecomesTheEnginesDelegate) {
    // The test never sets a delegate itself; obtaining the shared manager in SetUp is enough.
    EXPECT_EQ(engine->delegate(), manager);
}

// A single engine callback with the complete log it should leave, prefixes included.
struct RelayCase {
    const char* name;
    std::function<void(QXProgressManager&, QXDownloadsController&, const std::shared_ptr<QXDownloader>&)>
        event;
    Log expected;
};

void PrintTo(const RelayCase& c, std::ostream* os) {
    *os << c.name;
}

class Relay : public ProgressManagerTest, public ::testing::WithParamInterface<RelayCase> {};

TEST_P(Relay, TellsTheListsThatCareInOrder) {
    auto d = TestDownloader::make();
    auto row = observer("R"), queue = observer("Q"), links = observer("L"), overall = observer("O");
    // Registered for a different download, so an entry starting with "other" would mean that
    // events leak between downloads.
    auto otherRow = observer("other");
    manager->addDownloaderProgressObserver(row, d);
    manager->addDownloaderProgressObserver(otherRow, TestDownloader::make());
    manager->addQueueStateObserver(queue);
    manager->addLinkProcessingProgressObserver(links);
    manager->addOverallProgressObserver(overall);
    // The overall observer is told a value on registration; that entry is not part of the event
    // under test.
    log->clear();

    GetParam().event(*manager, *engine, d);

    // Compares the whole log, so it also fails when a list that should stay silent is told.
    EXPECT_EQ(*log, GetParam().expected);
}

const QXDownloader::Metadata someMetadata{"Title",      false,        false,        nullptr,
                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt};

// The overall value goes out first, then the download's own observers, then the queue's. Metadata
// changes send no overall value, and link processing reaches only its own list.
INSTANTIATE_TEST_SUITE_P(
    EngineCallbacks, Relay,
    ::testing::Values(
        RelayCase{"begin",
                  [](auto& m, auto& c, auto& d) { m.downloadsControllerDownloaderDidBegin(c, d); },
                  {"O: overall", "R: begin"}},
        RelayCase{"finish",
                  [](auto& m, auto& c, auto& d) { m.downloadsControllerDownloaderDidFinish(c, d); },
                  {"O: overall", "R: finish", "Q: queue finish"}},
        RelayCase{"metadata",
                  [](auto& m, auto& c, auto& d) {
                      m.downloadsControllerDownloaderDidUpdateMetadata(c, d, someMetadata);
                  },
                  {"R: metadata"}},
        RelayCase{
            "progress",
            [](auto& m, auto& c, auto& d) { m.downloadsControllerDownloaderDidUpdateProgress(c, d, {}); },
            {"O: overall", "R: progress"}},
        RelayCase{"state",
                  [](auto& m, auto& c, auto& d) {
                      // The log writes states as numbers, and paused appears as 3.
                      m.downloadsControllerDownloaderDidUpdateState(c, d, State::paused);
                  },
                  {"O: overall", "R: state 3"}},
        RelayCase{"add",
                  [](auto& m, auto& c, auto& d) { m.downloadsControllerDidAddDownloader(c, d); },
                  {"O: overall", "Q: queue add"}},
        RelayCase{"remove",
                  [](auto& m, auto& c, auto& d) { m.downloadsControllerDidRemoveDownloader(c, d); },
                  {"O: overall", "Q: queue remove"}},
        RelayCase{"linksBegin",
                  [](auto& m, auto& c, auto&) { m.downloadsControllerWillStartProcessingLinks(c); },
                  {"L: links begin"}},
        RelayCase{"linksEndEmpty",
                  [](auto& m, auto& c, auto&) { m.downloadsControllerDidEndProcessingLinks(c, {}); },
                  {"L: links end 0"}},
        RelayCase{"linksEnd",
                  [](auto& m, auto& c, auto&) {
                      // The observer logs how many results it was given, so two links show up as
                      // "links end 2".
                      m.downloadsControllerDidEndProcessingLinks(
                          c, {{*URL::fromString("https://a.example/x"), {}},
                              {*URL::fromString("https://b.example/y"), {}}});
                  },
                  {"L: links end 2"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgressManagerTest, ClampsTheOverallProgressButHandsTheDockTheEnginesFigure) {
    // More bytes completed than expected puts the engine's figure at 1.3, outside the range that
    // observers are promised.
    auto d = runningInQueue(13, 10);
    ASSERT_DOUBLE_EQ(engine->progressValue(), 1.3);
    auto overall = observer("O");
    manager->addOverallProgressObserver(overall); // told at once
    manager->downloadsControllerDownloaderDidUpdateProgress(*engine, d, d->progress());
    // Two entries, one from the registration and one from the progress update, both cut from 1.3
    // to 1.0.
    EXPECT_EQ(overall->overallProgress, (std::vector<double>{1.0, 1.0}));

    // No application delegate yet: the Dock is left alone.
    manager->downloadsControllerDownloaderDidUpdateState(*engine, d, State::downloading);
    EXPECT_EQ(QXTavroDockProgress::tavroDockIconProgress()->progressValue(), -1.0);
    EXPECT_EQ(NSApp()->dockTile()->displayCount(), 0u);

    auto delegate = QXAppDelegate::make();
    // The delegate becomes the shared one through this call, and from then on state updates reach
    // the Dock.
    delegate->awakeFromNib();
    ASSERT_TRUE(QXAppDelegate::sharedDelegate());
    manager->downloadsControllerDownloaderDidUpdateState(*engine, d, State::downloading);
    // The Dock receives the unclamped 1.3, unlike the overall observer. The display count of 1
    // shows that the earlier update, made without a delegate, drew nothing.
    EXPECT_DOUBLE_EQ(QXTavroDockProgress::tavroDockIconProgress()->progressValue(), 1.3);
    EXPECT_EQ(NSApp()->dockTile()->displayCount(), 1u);

    // Metadata moves nothing.
    auto pushes = overall->overallProgress.size();
    manager->downloadsControllerDownloaderDidUpdateMetadata(*engine, d, d->metadata());
    EXPECT_EQ(overall->overallProgress.size(), pushes);
}

TEST_F(ProgressManagerTest, AnEmptyQueueGivesTheOverallObserverZeroAndHalfwayGivesAHalf) {
    auto overall = observer("O");
    manager->addOverallProgressObserver(overall); // the engine answers -1 with nothing running
    auto d = runningInQueue(5, 10);
    manager->downloadsControllerDownloaderDidBegin(*engine, d);
    // The engine's -1 is raised to 0 for the observer, and 5 of 10 then gives 0.5.
    EXPECT_EQ(overall->overallProgress, (std::vector<double>{0.0, 0.5}));
}

TEST_F(ProgressManagerTest, KeepsOneEntryPerListObserverButOneRegistrationPerDownloadObserverCall) {
    auto d = TestDownloader::make();
    auto o = observer("");
    // Registers the same observer twice on all four lists to show how each treats a duplicate.
    for (int i = 0; i < 2; ++i) {
        manager->addQueueStateObserver(o);
        manager->addLinkProcessingProgressObserver(o);
        manager->addOverallProgressObserver(o);
        manager->addDownloaderProgressObserver(o, d);
    }
    EXPECT_EQ(*log, Log{"overall"}); // the overall value only on the first registration
    log->clear();

    manager->downloadsControllerDownloaderDidFinish(*engine, d);
    // The download's list holds two registrations, so "finish" comes twice, while the queue list
    // kept one entry and the overall value is sent once.
    EXPECT_EQ(*log, (Log{"overall", "finish", "finish", "queue finish"}));

    log->clear();
    // One removal takes away one registration, not both: the next event is still heard once, and
    // the download still counts as observed.
    manager->removeDownloaderProgressObserver(o.get(), d);
    manager->downloadsControllerDownloaderDidBegin(*engine, d);
    EXPECT_EQ(*log, (Log{"overall", "begin"}));
    EXPECT_TRUE(manager->hasDownloaderProgressObservers(d));

    log->clear();
    manager->removeDownloaderProgressObserver(o.get(), d);
    manager->removeDownloaderProgressObserver(o.get(), d); // not registered any more: nothing happens
    EXPECT_FALSE(manager->hasDownloaderProgressObservers(d));
    manager->removeLinkProcessingProgressObserver(o.get());
    manager->removeOverallProgressObserver(o.get());
    manager->downloadsControllerDownloaderDidBegin(*engine, d);
    manager->downloadsControllerWillStartProcessingLinks(*engine);
    // The observer is still on the queue-state list, but neither a begin nor the start of link
    // processing is sent to that list, so the log stays empty.
    EXPECT_TRUE(log->empty()) << ::testing::PrintToString(*log);
}

TEST_F(ProgressManagerTest, AnObserverThatRemovesItselfWhileItIsDestroyedLeavesNoRegistration) {
    // Removes itself from its destructor, when no shared pointer to it can be had any more. The
    // manager therefore has to find the registration by the plain address.
    struct SelfRemoving final : QXDownloaderProgressObserver {
        std::shared_ptr<QXDownloader> downloader;
        ~SelfRemoving() override {
            QXProgressManager::shared()->removeDownloaderProgressObserver(this, downloader);
        }
        void downloaderDidBegin(const std::shared_ptr<QXDownloader>&) override {}
        void downloaderDidFinish(const std::shared_ptr<QXDownloader>&) override {}
        void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                         const QXDownloader::Metadata&) override {}
        void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>&,
                                         const QXDownloader::Progress&) override {}
        void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&, QXDownloader::State) override {}
    };
    auto d = TestDownloader::make();
    auto row = std::make_shared<SelfRemoving>();
    row->downloader = d;
    manager->addDownloaderProgressObserver(row, d);
    EXPECT_TRUE(manager->hasDownloaderProgressObservers(d));
    // Drops the last owning reference. The destructor can only run here if the manager does not
    // own its observers.
    row.reset();
    EXPECT_FALSE(manager->hasDownloaderProgressObservers(d));
}

// Takes another observer off the download's list while it is being told.
class RemovingObserver final : public QXDownloaderProgressObserver {
public:
    // Holds the only lasting reference to the victim, so resetting it during the pass leaves just
    // the reference that the pass itself keeps.
    std::shared_ptr<RecordingObserver> victim;
    std::shared_ptr<QXDownloader> downloader;
    void downloaderDidBegin(const std::shared_ptr<QXDownloader>&) override {
        // The removal must come before the reset, because it needs the victim's address.
        QXProgressManager::shared()->removeDownloaderProgressObserver(victim.get(), downloader);
        victim.reset(); // and releases it: the pass keeps it alive
    }
    void downloaderDidFinish(const std::shared_ptr<QXDownloader>&) override {}
    void downloaderDidUpdateMetadata(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Metadata&) override {}
    void downloaderDidUpdateProgress(const std::shared_ptr<QXDownloader>&,
                                     const QXDownloader::Progress&) override {}
    void downloaderDidUpdateState(const std::shared_ptr<QXDownloader>&, QXDownloader::State) override {}
};

TEST_F(ProgressManagerTest, ChangesDuringAPassDoNotChangeThatPassAndReleasedObserversDropOut) {
    auto d = TestDownloader::make();
    auto remover = std::make_shared<RemovingObserver>();
    remover->victim = observer("victim");
    remover->downloader = d;
    // Registered first so that it is told first; the victim must still be waiting its turn when it
    // is taken off the list.
    manager->addDownloaderProgressObserver(remover, d);
    manager->addDownloaderProgressObserver(remover->victim, d);

    manager->downloadsControllerDownloaderDidBegin(*engine, d);
    // The first pass still reaches the victim although it was removed midway; this second one does
    // not, which is why the log holds a single entry.
    manager->downloadsControllerDownloaderDidBegin(*engine, d);
    EXPECT_EQ(*log, Log{"victim: begin"});

    auto queue = observer("Q");
    manager->addQueueStateObserver(queue);
    // Released without being removed first: the manager must pass over the dead entry when the
    // next event comes.
    queue.reset();
    manager->downloadsControllerDidAddDownloader(*engine, d);
    EXPECT_EQ(*log, Log{"victim: begin"});
}

struct SoundCase {
    const char* name;
    // The error's raw number, or nothing when the download succeeds.
    std::optional<int> errorKind;
    bool soundSetting;
    bool applicationActive;
    std::vector<std::string> played;
};

void PrintTo(const SoundCase& c, std::ostream* os) {
    *os << c.name;
}

class CompletionSound : public ProgressManagerTest, public ::testing::WithParamInterface<SoundCase> {};

TEST_P(CompletionSound, PlaysBySuccessErrorKindAndWhetherTheUserIsHere) {
    auto c = GetParam();
    QXPreferencesTavroCore::setPlaysSoundWhenDone(c.soundSetting);
    // Only the active case changes anything; otherwise the application stays as it was after
    // setup.
    if (c.applicationActive)
        NSApp()->activate();
    auto d = TestDownloader::make();
    if (c.errorKind)
        d->fail(static_cast<QXError::ErrorType>(*c.errorKind));
    else
        d->succeed();
    auto row = observer("R");
    manager->addDownloaderProgressObserver(row, d);

    manager->downloadsControllerDownloaderDidUpdateState(*engine, d, State::downloading); // not final: silent
    // The sound is chosen when the final state arrives, from the error the downloader already
    // carries, so the outcome has to be set before this call.
    manager->downloadsControllerDownloaderDidUpdateState(*engine, d, State::finished);

    EXPECT_EQ(playedSounds(), c.played);
    // The observer hears both states in every case, whether or not a sound is played.
    EXPECT_EQ(*log, (Log{"R: state 4", "R: state 6"}));
}

// A success sounds even while the application is active. Failures 10, 13 and 14 do so too, while 5
// and 17 stay silent then; 5 is heard once the application is not active. With the setting off,
// neither outcome makes a sound.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, CompletionSound,
    ::testing::Values(SoundCase{"success", std::nullopt, true, true, {"Finished-signal.aif"}},
                      SoundCase{"successWithSoundOff", std::nullopt, false, false, {}},
                      SoundCase{"failureWithSoundOff", 4, false, false, {}},
                      SoundCase{"worthTryingAgainWhileActive", 10, true, true, {"Failed-halt.aif"}},
                      SoundCase{"cancelledWhileActive", 13, true, true, {"Failed-halt.aif"}},
                      SoundCase{"interruptedWhileActive", 14, true, true, {"Failed-halt.aif"}},
                      SoundCase{"networkWhileActive", 5, true, true, {}},
                      SoundCase{"networkWhileElsewhere", 5, true, false, {"Failed-halt.aif"}},
                      SoundCase{"drmWhileActive", 17, true, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

class DiskSpaceCheck : public ProgressManagerTest {
protected:
    // The file is placed directly in the given folder because the disk check looks up the folder,
    // which is what examinedPaths lists.
    std::shared_ptr<TestDownloader> running(const std::string& folder) {
        auto d = TestDownloader::make();
        d->setState(State::downloading);
        d->setFile(folder + "/clip.mp4");
        return d;
    }
    void progress(const std::shared_ptr<QXDownloader>& d) {
        manager->downloadsControllerDownloaderDidUpdateProgress(*engine, d, d->progress());
    }
};

TEST_F(DiskSpaceCheck, ChecksOneRunningDownloadEveryFiveSecondsForTheWholeQueue) {
    auto a = running("/srv/a"), b = running("/srv/b");
    auto paused = running("/srv/paused");
    paused->setState(State::paused);
    auto unplaced = TestDownloader::make();
    unplaced->setState(State::downloading);

    progress(paused);   // not running: not checked, and the interval is not spent
    progress(unplaced); // no file yet
    // The first download that is both running and has a file uses up the interval for the whole
    // queue. At 4.9 seconds neither b, never examined so far, nor a is looked at.
    progress(a);
    clock->setNow(clock->now() + 4.9);
    progress(b);
    progress(a);
    EXPECT_EQ(disk->examinedPaths(), std::vector<std::string>{"/srv/a"});

    // Brings the time since the first check to five seconds, which is already enough: the limit
    // itself counts as elapsed.
    clock->setNow(clock->now() + 0.1);
    progress(b);
    EXPECT_EQ(disk->examinedPaths(), (std::vector<std::string>{"/srv/a", "/srv/b"}));
    // The stored time is that of the last real check, so updates that were passed over do not push
    // the next check back.
    EXPECT_EQ(manager->lastDiskSpaceCheck(), clock->now());
}

TEST_F(DiskSpaceCheck, StopsALiveRecordingWhenTheDiskIsFullButLeavesAFileRunning) {
    disk->setAvailableBytes(10 * 1024 * 1024);
    // Both downloads bring up the alert, one for each check, so two answers are needed; the last
    // line of the test confirms that both were used.
    presenter->answerNextAlert("Your disk is full.", "OK");
    presenter->answerNextAlert("Your disk is full.", "OK");
    auto file = running("/srv/file");
    auto live = running("/srv/live");
    live->makeLive();

    progress(file);
    // Without moving the clock the live download's update would fall within the interval started
    // by the file, and nothing would be checked.
    clock->setNow(clock->now() + 5);
    progress(live);

    EXPECT_EQ(file->state(), State::downloading);
    EXPECT_EQ(live->state(), State::finished);
    ASSERT_TRUE(live->error());
    // The recording ends as finished but carries error 13, the same number the sound cases use for
    // a cancelled download.
    EXPECT_EQ(live->error()->rawValue(), 13);
    EXPECT_TRUE(presenter->unusedAnswers().empty());
}

TEST_F(DiskSpaceCheck, ALowButNotFullDiskLeavesALiveRecordingRunning) {
    // One gibibyte is low enough for the warning but not for the full-disk alert, so the recording
    // is left in its running state.
    disk->setAvailableBytes(1024ull * 1024 * 1024);
    presenter->answerNextAlert("Your disk is almost full.", "OK");
    auto live = running("/srv/live");
    live->makeLive();
    progress(live);
    EXPECT_EQ(live->state(), State::downloading);
}

} // namespace
