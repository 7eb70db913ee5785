/*
 * Checks how the application delegate sets itself up, wakes, positions sheets and decides whether
 * the application may quit. The quit tests call applicationShouldTerminate() directly and compare
 * its reply with the alerts the presenter recorded; answers are scripted beforehand, since the
 * reply depends on them. QuitTest starts from a delegate that is already awake, while the plain
 * AppTest cases create their own to look at the state between the steps. The queue and the
 * extraction window are reached through shared objects, so some tests remove or close what they
 * added before going on.
 */
#include "AppTestSupport.h"

#include <TavroCore/QXQueueStore.h>

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"

#include <AppKit/NSButton.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXApplicationStateProvider.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/UIRequestManager.h>

using State = QXDownloader::State;

namespace {

const char* const downloadsQuestion =
    "There are still some downloads in progress. Do you really want to quit?";
const char* const updateQuestion = "There is an update in progress. Do you really want to quit?";
const char* const extractionQuestion = "There are multiple results that you haven't added to the queue yet.";

// No nib is loaded here, so awakeFromNib() is called by hand; until then sharedDelegate() has no
// delegate to return.
std::shared_ptr<QXAppDelegate> wokenDelegate() {
    auto delegate = QXAppDelegate::make();
    delegate->awakeFromNib();
    return delegate;
}

} // namespace

// The base SetUp() runs first, so the delegate is created in the environment that AppTest
// prepares. The member keeps the delegate alive for the whole test.
struct QuitTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        delegate = wokenDelegate();
    }
    NSApplicationTerminateReply quit() { return delegate->applicationShouldTerminate(*NSApp()); }
    std::shared_ptr<QXAppDelegate> delegate;
};

// One delegate and one presenter serve all rows, so each row adds a single download, quits and
// takes the download away again.
TEST_F(QuitTest, OnlyPausedOrRunningDownloadsAskBeforeQuitting) {
    struct Case {
        State state;
        bool asks;
    };
    for (auto c :
         {Case{State::preparing, false}, Case{State::prepared, false},
          Case{State::queuedForPreparation, false}, Case{State::paused, true}, Case{State::downloading, true},
          Case{State::postprocessing, true}, Case{State::finished, false}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        auto downloader = queueDownload(c.state);
        // Alerts add up over the rows, so each row is measured against the count before its own
        // quit.
        auto shownBefore = presenter->shownAlerts().size();
        // An answer is scripted only where a question is due, so none is left over for a later
        // row.
        if (c.asks)
            presenter->answerNextAlert(downloadsQuestion, "Quit");
        EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateNow);
        ASSERT_EQ(presenter->shownAlerts().size(), shownBefore + (c.asks ? 1 : 0));
        // Without this the paused download of one row would still be queued in the next, and the
        // finished row, which expects no question, would get one.
        QXDownloadsController::shared()->removeDownloaders({downloader});
    }
}

// The finished download gives no reason to ask; the paused and the running one both do, yet they
// share one question.
TEST_F(QuitTest, TheDownloadsQuestionIsApplicationModalWithCancelFirst) {
    queueDownload(State::finished);
    queueDownload(State::paused);
    queueDownload(State::downloading);
    presenter->answerNextAlert(downloadsQuestion, "Quit");
    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateNow);

    ASSERT_EQ(presenter->shownAlerts().size(), 1u); // one question for all of them
    const auto& shown = presenter->shownAlerts()[0];
    EXPECT_FALSE(shown.isSheet());
    EXPECT_EQ(shown.alert.informativeText, "The downloads cannot be resumed and will hence be aborted.");
    EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"Cancel", "Quit"}));
}

TEST_F(QuitTest, CancelAsksNothingFurtherAndLeavesTheDownloadAsItWas) {
    auto paused = queueDownload(State::paused);
    // Gives a second reason to ask, so that the single recorded message shows Cancel ended the
    // quit before the update question.
    updates->setDownloadingOrInstallingUpdate(true);
    presenter->answerNextAlert(downloadsQuestion, "Cancel");

    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateCancel);
    EXPECT_EQ(presenter->shownMessages(), (std::vector<std::string>{downloadsQuestion}));
    EXPECT_EQ(paused->state(), State::paused);
}

// Quits twice with the same delegate: a cancelled quit does not use the question up, and the
// second attempt asks again and gets through.
TEST_F(QuitTest, AnUpdateInProgressAsksEvenWithoutDownloads) {
    updates->setDownloadingOrInstallingUpdate(true);
    presenter->answerNextAlert(updateQuestion, "Cancel");
    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateCancel);

    presenter->answerNextAlert(updateQuestion, "Quit");
    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateNow);
    ASSERT_EQ(presenter->shownAlerts().size(), 2u);
    EXPECT_EQ(presenter->shownAlerts()[1].alert.informativeText,
              "Tavro is either currently checking for available updates, or downloading an update. If you "
              "quit, the "
              "downloaded update will be discarded.");
}

// An extraction window, loaded, listing `results` links.
std::shared_ptr<QXGuidedExtractionWindowController> extractionWithResults(int results) {
    UserDefaults::standard()->set(PropertyListValue(true), "QXGuidedExtractionFirstRun_D3_b2");
    auto extraction = QXGuidedExtractionWindowController::shared();
    // Called for its side effect: asking a window controller for its window loads it, and the
    // results are added after that.
    extraction->window();
    std::vector<std::shared_ptr<QXDownloader>> downloaders;
    // Numbering the clips from 0 gives every result an address of its own.
    for (int i = 0; i < results; ++i)
        downloaders.push_back(std::make_shared<HTTPDirectDownloader>(
            *URL::fromString("https://media.example/clip" + std::to_string(i) + ".mp4"),
            QXDownloadQualities::empty()));
    extraction->addDownloaders(downloaders);
    return extraction;
}

// The quit has to let the main queue run while it waits, because the blocks that end the
// hand-overs are queued there; blocking the main thread outright would never finish. Only then
// does the extraction put its own question.
TEST_F(QuitTest, WaitsForEveryHandOverOfTheExtractionThenLetsItAsk) {
    auto extraction = extractionWithResults(12);
    // Two hand-overs overlap; the quit waits for the later one.
    extraction->_isAddingLinksToQueue.begin();
    extraction->_isAddingLinksToQueue.begin();
    Date started = Date::now();
    // The first end() leaves one hand-over open, so the quit must go on waiting until the second
    // at 0.35 seconds.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.15,
                                     [extraction] { extraction->_isAddingLinksToQueue.end(); });
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 0.35,
                                     [extraction] { extraction->_isAddingLinksToQueue.end(); });
    updates->setDownloadingOrInstallingUpdate(true);
    presenter->answerNextAlert(extractionQuestion, "Cancel");

    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateCancel);
    // The start was taken before the blocks were scheduled, so a quit that waited for both cannot
    // measure less than 0.35 seconds.
    EXPECT_GE(Date::now().timeIntervalSince(started), 0.35);
    // The extraction's question came, and Cancel there skipped the update question.
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"Cancel", "Close"}));
    // Closing also clears the shared controller, so a later shared() call does not get this one
    // with its twelve results.
    extraction->close();
    EXPECT_FALSE(QXGuidedExtractionWindowController::_shared);
}

// Nine results pass without a question while twelve in the test above bring one up; the exact
// limit between them is not fixed by these tests.
TEST_F(QuitTest, AnExtractionWithFewResultsClosesWithoutAsking) {
    auto extraction = extractionWithResults(9);
    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateNow);
    EXPECT_TRUE(presenter->shownAlerts().empty());
    extraction->close();
}

// Reads the priority back through a second store opened on the queue file, so a change that exists
// only in memory does not pass. The record is found by uuid; if there is none, the optional stays
// empty and the comparison fails.
TEST_F(QuitTest, QuittingWritesTheQueuesPendingChanges) {
    auto downloader = queueDownload(State::prepared);
    downloader->setPriority(QXDownloader::Priority::high); // written a moment later, or at quit
    EXPECT_EQ(quit(), NSApplicationTerminateReply::terminateNow);
    std::optional<int> priority;
    QXQueueStore(QXDownloadsController::queueFilePath()).forEachRecord([&](QXQueueRecord&& r) {
        if (r.uuid == downloader->uuid())
            priority = r.priority;
    });
    EXPECT_EQ(priority, static_cast<int>(QXDownloader::Priority::high));
}

// The folder and a file inside it are planted before the delegate exists. Finding the folder
// without the file shows that it was emptied and not merely kept.
TEST_F(AppTest, TheInitialiserRecreatesTheTemporaryFolderAndTerminationRemovesIt) {
    auto folder = QXPathUtilities::temporaryDirectoryURL().path();
    FileManager::defaultManager()->createDirectory(folder);
    FileManager::defaultManager()->createFile(folder + "/left-over", dataFromString("x"));

    auto delegate = QXAppDelegate::make();
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    EXPECT_FALSE(std::filesystem::exists(folder + "/left-over"));
    EXPECT_EQ(UIRequestManager::shared()->feedbackProvider(), TavroCoreUIProvider::shared());

    // Called by hand with a notification built here, so the clean-up is checked while the test
    // process goes on running.
    delegate->applicationWillTerminate(NSNotification{NSApplication::willTerminateNotification, nullptr, {}});
    EXPECT_FALSE(std::filesystem::exists(folder));
}

// The decoded delegate has to come first: registration is recorded in a shared object, so after
// the plain initialiser the check for an unregistered bundle would fail.
TEST_F(AppTest, OnlyThePlainInitialiserRegistersTheBundle) {
    NSCoder archive;
    auto decoded = QXAppDelegate::make(archive);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(QXLocalizationCenter::shared()->isBundleRegistered("com.quarnby.tavro"));
    // Everything else of the initialiser ran.
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXDidPerformSandboxMigration", false));
    EXPECT_TRUE(std::filesystem::is_directory(QXPathUtilities::temporaryDirectoryURL().path()));

    auto plain = QXAppDelegate::make();
    EXPECT_TRUE(QXLocalizationCenter::shared()->isBundleRegistered("com.quarnby.tavro"));
}

// The error is set on the coder before decoding starts; make() then returns null, so callers that
// pass an archive must check the result.
TEST_F(AppTest, AnArchiveThatCannotBeDecodedYieldsNoDelegate) {
    NSCoder archive;
    archive.failWithError(NSError(NSError::CocoaErrorDomain, 4864, "damaged archive"));
    EXPECT_EQ(QXAppDelegate::make(archive), nullptr);
}

TEST_F(AppTest, WakingPublishesTheDelegateAndClearsExplicitAppearances) {
    auto delegate = QXAppDelegate::make();
    EXPECT_EQ(QXAppDelegate::sharedDelegate(), nullptr);
    // The window and the button are assigned by hand, and before waking, because awakeFromNib()
    // works on what is connected at that moment.
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
    delegate->setWindow(window);
    delegate->_historyButton = std::make_shared<NSButton>();
    auto dark = NSAppearance::named("NSAppearanceNameDarkAqua");
    window->setAppearance(dark);
    delegate->_historyButton->setAppearance(dark);

    delegate->awakeFromNib();
    EXPECT_EQ(QXAppDelegate::sharedDelegate(), delegate);
    EXPECT_NE(QXAppSetup::applicationStateProvider(), nullptr);
    // A null appearance means that the object inherits its look again instead of forcing the dark
    // one.
    EXPECT_EQ(window->appearance(), nullptr);
    EXPECT_EQ(delegate->_historyButton->appearance(), nullptr);

    // Sets the appearance once more to show that the clearing is repeated whenever the settings
    // notification is posted, not just on waking.
    window->setAppearance(dark);
    NotificationCenter::defaultCenter().post(SRAppDelegate::AppearanceSettingsDidChange);
    EXPECT_EQ(window->appearance(), nullptr);
}

// The result follows from the window's size: 5 is left free on either side, so the width is 800 -
// 10 = 790, and y is 600 - 22 = 578. The window's origin of 100 does not enter, as the rectangle
// is in window coordinates, and nothing of the proposed 1 by 1 rectangle is kept.
TEST_F(AppTest, SheetsHangBelowTheTitleBarWithAMargin) {
    auto delegate = QXAppDelegate::make();
    NSWindow window(NSMakeRect(100, 100, 800, 600));
    NSWindow sheet;
    auto rect = delegate->windowWillPositionSheet(window, sheet, NSMakeRect(0, 0, 1, 1));
    EXPECT_EQ(rect.origin.x, 5);
    EXPECT_EQ(rect.origin.y, 578);
    EXPECT_EQ(rect.size.width, 790);
    EXPECT_EQ(rect.size.height, 0);
}
