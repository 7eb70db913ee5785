// The main window's queue controller, built by the main interface: what follows a
// download's begin and end, the Dock and the Touch Bar, the list or the drop zone.
#include "ProgressTestSupport.h"

#include "MainInterface.h"
#include "QXAppDelegate.h"
#include "ui/main_window/QXDropZoneView.h"
#include "ui/main_window/QXMainWindow.h"
#include "ui/main_window/QXMainWindowQueueManager.h"
#include "ui/util/QXTavroDockProgress.h"
#include "ui/util/QXTouchBarController.h"

#include <AppKit/NSAccessibility.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSDockTile.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSScrollView.h>
#include <AppKit/NSSegmentedControl.h>
#include <AppKit/NSTextField.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXPowerAssertion.h>
#include <QXCoreUI/QXTextPopover.h>
#include <QXCoreUI/QXView.h>
#include <SornelUI/SRMediaAppsAppleScriptSupport.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <UserNotifications/UNUserNotificationCenter.h>
#include <testing/MainLoopWait.h>
#include <testing/ManualClock.h>
#include <testing/RecordingAssistiveTechnology.h>
#include <testing/RecordingLogSink.h>
#include <testing/RecordingPowerManagement.h>
#include <testing/ScriptedEvents.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using State = QXDownloader::State;
using Kind = SRMediaAppsAppleScriptSupport::VideoKind;
using Option = QXDownloader::PostProcessingOption;

// The %@ stands for the title of the download and is filled in by noticeFor().
const std::string supportNotice =
    "Oops, seems like we've hit a bump :( Tavro failed to download %@. But do not give up, it's super easy "
    "to report this and have us fix this in the next update. Just click on the support button and follow "
    "on-screen instructions.";
// The number in the text is fixed, so the test that expects this question must arrive at exactly
// ten successful downloads.
const std::string ratingQuestion =
    "Thank you! This is your 10th completed download - we hope that you enjoy "
    "Tavro! Would you be interested in supporting us by liking us on Facebook?";

// Replaces the two characters of the placeholder in a copy: for "network" the text reads "Tavro
// failed to download network. But do not give up".
std::string noticeFor(const std::string& title) {
    auto text = supportNotice;
    return text.replace(text.find("%@"), 2, title);
}

// Runs the queue controller inside the complete main interface. The tests change downloaders as a
// real download would, let the main loop carry the news, and read the results from the Dock, the
// Touch Bar, the notifications, the log and the window.
class MainWindowQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        presenter = platform::testing::ScriptedPresenter::install();
        power = platform::testing::RecordingPowerManagement::install();
        log = platform::testing::RecordingLogSink::install();
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        NSApp()->deactivate();
        objects = MainInterface::build(*NSApp());
        delegate = QXAppDelegate::sharedDelegate();
        ASSERT_TRUE(delegate);
        manager = delegate->queueManager;
        ASSERT_TRUE(manager);
        delegate->setupUserNotifications();
        // The permission arrives later on the main loop. Waiting for it here keeps a test from
        // ending a download before its notification can be shown.
        ASSERT_TRUE(platform::testing::runMainLoopUntil([] {
            return UNUserNotificationCenter::current()->authorizationStatus() ==
                   UNAuthorizationStatus::authorized;
        }));
    }
    // Catches an alert that was expected but did not come.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    // The title, the state and the file are set before the download joins the queue, because the
    // addition is already announced with the title. Without a file name the download has no file
    // on disk set, and "clip.mp4" serves only to create it.
    std::shared_ptr<TestDownloader> add(const std::string& title, const std::string& file = "") {
        auto d = TestDownloader::make(file.empty() ? "clip.mp4" : file);
        d->setCustomTitle(title);
        d->setState(State::prepared);
        if (!file.empty())
            d->setFile("/tmp/downloads/" + file);
        engine->addDownloaders({d});
        settle();
        return d;
    }
    // The engine tells its delegate on the main queue; notifications take a turn more.
    void settle() {
        for (int i = 0; i < 3; ++i)
            NSRunLoop::main().runPending();
    }
    // Joins title and subtitle with a colon, which is why the expected texts read like "Download
    // finished.: First", with the full stop of the title in front of the colon.
    std::vector<std::string> notificationTitles() const {
        std::vector<std::string> titles;
        for (const auto& n : presenter->shownNotifications())
            titles.push_back(n.title + ": " + n.subtitle);
        return titles;
    }
    // Gives a null pointer when the bar has no such item or its view is of another type.
    std::shared_ptr<NSSegmentedControl> startPauseStop() const {
        auto item = QXTouchBarController::shared()->touchBar()->itemForIdentifier(
            QXTouchBarController::startPauseStop);
        return item ? std::dynamic_pointer_cast<NSSegmentedControl>(item->view()) : nullptr;
    }
    std::shared_ptr<NSButton> clearButton() const {
        auto item =
            QXTouchBarController::shared()->touchBar()->itemForIdentifier(QXTouchBarController::clear);
        return item ? std::dynamic_pointer_cast<NSButton>(item->view()) : nullptr;
    }
    // Looks for a part of a message, so the test does not depend on what else the log puts around
    // it.
    bool logged(const std::string& text) const {
        auto messages = log->messages();
        return std::any_of(messages.begin(), messages.end(),
                           [&](const std::string& m) { return m.find(text) != std::string::npos; });
    }
    // The tests see -1.0 here when the Dock shows no progress, which is different from a progress
    // of zero.
    double dockProgress() const { return QXTavroDockProgress::tavroDockIconProgress()->progressValue(); }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingPowerManagement> power;
    std::shared_ptr<platform::testing::RecordingLogSink> log;
    std::vector<std::shared_ptr<void>> objects;
    std::shared_ptr<QXAppDelegate> delegate;
    std::shared_ptr<QXMainWindowQueueManager> manager;
    std::shared_ptr<QXDownloadsController> engine = QXDownloadsController::shared();
};

TEST_F(MainWindowQueueTest, TheMainInterfaceConnectsTheWindowTheListAndTheDropZone) {
    auto window = std::dynamic_pointer_cast<QXMainWindow>(delegate->window());
    ASSERT_TRUE(window);
    // The delegate, the manager and the window each hold their own reference. These lines check
    // that they all lead to the same window and the same drop zone.
    EXPECT_EQ(manager->window, window);
    EXPECT_EQ(delegate->canvas, manager->_canvas);
    EXPECT_EQ(window->canvas.lock(), manager->_canvas);
    EXPECT_TRUE(window->titlebarAppearsTransparent());
    EXPECT_TRUE(manager->_didWakeFromNib());
    // With an empty queue the drop zone, not the hidden list, has the keyboard focus.
    EXPECT_EQ(window->firstResponder(), manager->_canvas);
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::empty);
    EXPECT_EQ(manager->_canvas->registeredDraggedTypes(),
              (std::vector<NSPasteboard::PasteboardType>{NSPasteboard::PasteboardType::url,
                                                         NSPasteboard::PasteboardType::string}));
    // The cast proves that the list uses the manager's own layout before its column limit is read.
    auto layout = std::dynamic_pointer_cast<QXQueueManagerBase::Layout>(
        manager->collectionView->collectionViewLayout());
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->maximumNumberOfColumns(), 10);
    // Compares the addresses, because the engine has to report to the very progress manager that
    // the interface uses, not to an equal one.
    EXPECT_EQ(QXProgressManager::shared().get(), engine->delegate().get());
    ASSERT_TRUE(manager->_windowLoadingIndicatorView.lock());
    EXPECT_EQ(manager->_windowLoadingIndicatorView.lock()->maskedCorners(), 1u);
}

TEST_F(MainWindowQueueTest, ASuccessfulDownloadIsAnnouncedNotifiedCountedRecordedAndEndsTheQueue) {
    QXPreferencesTavroCore::setAddsFileToiTunesWhenDone(true);
    // Starting from 8, the first success makes 9 and asks nothing, and the second makes 10 and
    // brings the rating question.
    QXPreferencesTavroCore::setNumberOfSuccessfulDownloads(8);
    QXPreferences::shared()->setBoolean(true, "QXPutComputerToSleep");
    // Installed before the first addition, since the announcements are read only at the end of the
    // test.
    auto technology = platform::testing::RecordingAssistiveTechnology::install();

    // The extension is in capitals on purpose: the file is still handed to the library, so case
    // must not matter.
    auto first = add("First", "first.MP4");
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::behindContent);
    auto second = add("Second", "second.m4v");
    // Nothing has finished yet, so there is nothing to clear.
    EXPECT_EQ(clearButton()->isEnabled(), false);
    // Segment 0 starts or pauses and segment 1 stops. Before any start only the first of them can
    // be used.
    EXPECT_TRUE(startPauseStop()->isEnabledForSegment(0));
    EXPECT_FALSE(startPauseStop()->isEnabledForSegment(1));

    first->start();
    second->start();
    settle();
    // One assertion per running download, named after its title, in the order in which they were
    // started.
    EXPECT_EQ(QXPowerAssertion::activeAssertionNames(),
              (std::vector<std::string>{"QXDownloadInProgress: First", "QXDownloadInProgress: Second"}));
    // The same segment changes its image from play to pause once downloads run.
    EXPECT_EQ(startPauseStop()->imageForSegment(0)->name(), "PauseTouchBar");
    EXPECT_TRUE(startPauseStop()->isEnabledForSegment(1));

    first->succeed();
    settle();
    // Only the assertion of the finished download is released; the other one still keeps the
    // computer awake.
    EXPECT_EQ(QXPowerAssertion::activeAssertionNames(),
              (std::vector<std::string>{"QXDownloadInProgress: Second"}));
    EXPECT_EQ(notificationTitles(), (std::vector<std::string>{"Download finished.: First"}));
    EXPECT_EQ(QXPreferencesTavroCore::numberOfSuccessfulDownloads(), 9);
    ASSERT_EQ(SRMediaAppsAppleScriptSupport::requests().size(), 1u);
    EXPECT_EQ(SRMediaAppsAppleScriptSupport::requests()[0].fileURL, URL::fileURL("/tmp/downloads/first.MP4"));
    EXPECT_EQ(SRMediaAppsAppleScriptSupport::requests()[0].playlist, "Library");
    // The badge counts the downloads that have ended, so it stays at one while the second still
    // runs.
    EXPECT_EQ(NSApp()->dockTile()->badgeLabel(), std::optional<std::string>("1"));
    EXPECT_TRUE(clearButton()->isEnabled());
    // Another still runs: the Dock shows the queue's progress and nothing ends yet.
    EXPECT_EQ(dockProgress(), engine->progressValue());
    EXPECT_TRUE(logged("Download \"First\" finished: /tmp/downloads/first.MP4"));

    // The tenth successful download asks for a rating, once the finish has run.
    presenter->answerNextAlert(ratingQuestion, "Cancel");
    // The answer had to be prepared before this call, because the question appears while the loop
    // settles.
    second->succeed();
    settle();
    EXPECT_EQ(QXPreferencesTavroCore::numberOfSuccessfulDownloads(), 10);
    // Checked here, not just in TearDown, to show that the question came with the tenth download
    // and not later.
    EXPECT_TRUE(presenter->unusedAnswers().empty());
    EXPECT_EQ(SRMediaAppsAppleScriptSupport::requests().size(), 1u) << "an M4V file is not handed over";
    // The history holds both downloads, so a file that is not handed to the library is recorded
    // all the same.
    auto history = QXCompletedDownloadsController::shared()->fetchAllCompletedDownloads();
    EXPECT_EQ(history.size(), 2u);
    EXPECT_TRUE(QXPowerAssertion::activeAssertionNames().empty());
    EXPECT_EQ(NSApp()->dockTile()->badgeLabel(), std::optional<std::string>("2"));
    EXPECT_FALSE(startPauseStop()->isEnabledForSegment(0));
    EXPECT_EQ(startPauseStop()->imageForSegment(0)->name(), "PlayTouchBar");
    // With nothing left to run, the Dock gives up its progress display.
    EXPECT_EQ(dockProgress(), -1.0);

    // The end-of-queue check runs a second later.
    platform::testing::advance(0.9);
    // 0.9 s is too early and 1.1 s is late enough, so the request has to come in between.
    EXPECT_EQ(power->sleepRequests(), 0u);
    platform::testing::advance(0.2);
    EXPECT_EQ(power->sleepRequests(), 1u);

    // Other announcements may be among these, so the expected ones are searched for instead of
    // comparing the whole list.
    std::vector<std::string> announcements;
    for (const auto& post : technology->posts(NSAccessibility::announcementRequested))
        announcements.push_back(post.announcement().value_or(""));
    EXPECT_NE(std::find(announcements.begin(), announcements.end(), "Download First was added to the queue."),
              announcements.end());
    EXPECT_NE(std::find(announcements.begin(), announcements.end(), "Download of Second did begin."),
              announcements.end());
}

// The name serves as the title and, with an extension, as the file name. The notice tells whether
// the support alert must come for this failure.
struct FailureCase {
    std::string name;
    QXError::ErrorType kind;
    bool notice;
};

TEST_F(MainWindowQueueTest, AFailedDownloadIsNotifiedButNeitherCountedRecordedNorHandedToTheLibrary) {
    QXPreferencesTavroCore::setAddsFileToiTunesWhenDone(true);
    QXPreferences::shared()->setBoolean(true, "QXPutComputerToSleep");
    // The notice comes once per installation, and never for a cancelled download.
    const std::vector<FailureCase> cases{
        {"cancelled", QXError::ErrorType::cancelled, false},
        {"network", QXError::ErrorType::network, true},
        {"http", QXError::ErrorType::httpError, false},
    };
    for (const auto& c : cases) {
        auto d = add(c.name, c.name + ".mp4");
        d->start();
        settle();
        // Prepares an answer only for the failure that has to bring the notice.
        if (c.notice)
            presenter->answerNextAlert(noticeFor(c.name), "OK");
        d->fail(c.kind);
        settle();
        EXPECT_TRUE(presenter->unusedAnswers().empty()) << c.name;
        // Notifications add up over the cases, so the last one belongs to the current download.
        EXPECT_EQ(notificationTitles().back(), "Download failed.: " + c.name);
        EXPECT_TRUE(logged("Download \"" + c.name + "\" failed: failed")) << c.name;
    }
    // Over all three failures exactly one alert was shown, with the title of the second.
    EXPECT_EQ(presenter->shownMessages(), (std::vector<std::string>{noticeFor("network")}));
    ASSERT_EQ(QXTextPopover::shownPopovers().size(), 1u);
    EXPECT_EQ(QXTextPopover::shownPopovers()[0]->text(), "This is the support button.");
    // This mark is kept in the preferences and goes with the popover that points at the support
    // button.
    EXPECT_TRUE(QXPreferences::shared()->boolean("QXDidShowSupportButtonHelpPopover", false));

    EXPECT_EQ(QXPreferencesTavroCore::numberOfSuccessfulDownloads(), 0);
    EXPECT_TRUE(QXCompletedDownloadsController::shared()->fetchAllCompletedDownloads().empty());
    EXPECT_TRUE(SRMediaAppsAppleScriptSupport::requests().empty());
    EXPECT_TRUE(QXPowerAssertion::activeAssertionNames().empty());
    // Failed downloads count in the badge too, the cancelled one included.
    EXPECT_EQ(NSApp()->dockTile()->badgeLabel(), std::optional<std::string>("3"));
    // Failed downloads remain: the queue did not end well, so nothing sleeps.
    platform::testing::advance(2);
    EXPECT_EQ(power->sleepRequests(), 0u);
}

TEST_F(MainWindowQueueTest, AWaitingDownloadKeepsTheEndOfQueueCheckFromRunning) {
    QXPreferences::shared()->setBoolean(true, "QXPutComputerToSleep");
    // This download stays prepared for the whole test and is the only thing that holds the check
    // back.
    add("waiting");
    auto running = add("running", "running.mp4");
    running->start();
    settle();
    running->succeed();
    settle();
    // Nothing is running any more, but the queue is not done, so the Dock keeps showing its
    // progress instead of -1.0.
    EXPECT_EQ(dockProgress(), engine->progressValue());
    // Two seconds are well past the one-second delay, so a sleep request would have been recorded
    // by now.
    platform::testing::advance(2);
    EXPECT_EQ(power->sleepRequests(), 0u);
}

TEST_F(MainWindowQueueTest, TheLibraryGetsTheKindTheShowThePostprocessingAndTheFormatDecide) {
    QXPreferencesTavroCore::setAddsFileToiTunesWhenDone(true);
    // The first six fields are the name and what goes into the decision; the last is the kind that
    // the library must receive.
    struct Case {
        std::string name;
        std::optional<std::string> show;
        Kind userKind;
        Option option;
        QXPostprocessingPreference preference;
        std::optional<QXVideoQuality::Format> format;
        Kind expected;
    };
    using Format = QXVideoQuality::Format;
    // The kind chosen by the user is the starting point. A show name turns a podcast into a TV
    // show, while a podcast without one stays a podcast even when audio is produced. A movie
    // becomes music if the option, the settings or the selected format mean audio, and with m4a
    // this wins over its show name as well. An empty show name decides nothing, so a home video
    // stays a home video.
    const std::vector<Case> cases{
        {"the user's kind", std::nullopt, Kind::homeVideo, Option::none, QXPostprocessingPreference::none,
         std::nullopt, Kind::homeVideo},
        {"a show over the user's podcast", "Show", Kind::podcast, Option::none,
         QXPostprocessingPreference::none, std::nullopt, Kind::tvShow},
        {"an empty show name", "", Kind::homeVideo, Option::none, QXPostprocessingPreference::none,
         std::nullopt, Kind::homeVideo},
        {"audio postprocessing", std::nullopt, Kind::movie, Option::audio, QXPostprocessingPreference::none,
         std::nullopt, Kind::music},
        {"audio by the settings", std::nullopt, Kind::movie, Option::followPreference,
         QXPostprocessingPreference::audio, std::nullopt, Kind::music},
        {"podcast without a show stays", std::nullopt, Kind::podcast, Option::audio,
         QXPostprocessingPreference::audio, Format::mp3, Kind::podcast},
        {"an audio format", "Show", Kind::movie, Option::mp4, QXPostprocessingPreference::none, Format::m4a,
         Kind::music},
        {"a video format", std::nullopt, Kind::musicVideo, Option::mp4, QXPostprocessingPreference::none,
         Format::mp4, Kind::musicVideo},
    };
    for (const auto& c : cases) {
        // Both settings are written anew for each case, so that none of them inherits a value from
        // the one before.
        QXPreferencesTavroCore::setITunesMediaKind(c.userKind);
        QXPreferencesTavroCore::setPostprocessingPreference(c.preference);
        auto d = add(c.name, "file.mp4");
        // The metadata is read, changed and set again, which keeps its other fields as they were.
        auto metadata = d->metadata();
        metadata.showName = c.show;
        d->setMetadata(metadata);
        d->setPostprocessingOption(c.option);
        // Without a format no quality is selected, and the kind has to follow from the option and
        // the preference.
        if (c.format)
            d->setSelectedQuality(std::make_shared<QXVideoQuality>(std::nullopt, *c.format, 0, 0, 0, false));
        // The download succeeds without having been started, since here only the finish matters.
        d->succeed();
        settle();
        ASSERT_FALSE(SRMediaAppsAppleScriptSupport::requests().empty()) << c.name;
        // The requests add up over the cases, so the last one is the one just made.
        auto request = SRMediaAppsAppleScriptSupport::requests().back();
        EXPECT_EQ(request.name, c.name);
        EXPECT_EQ(request.kind, c.expected) << c.name;
        // The name is passed on unchanged. An empty name arrives as an empty one, not as a missing
        // one, although it has no influence on the kind.
        EXPECT_EQ(request.showName, c.show) << c.name;
    }
}

TEST_F(MainWindowQueueTest, TheBadgeAndTheTouchBarFollowTheStatesOfTheQueue) {
    // The badge is missing when no download has ended. The three flags stand for the clear button
    // and the two segments of the start control.
    struct Case {
        std::vector<State> states;
        std::optional<std::string> badge;
        bool clear, segment0, segment1;
        std::string image;
    };
    // The third case shows that postprocessing counts as running: the image is the pause symbol
    // and stopping is possible. In the last two cases it is the finished downloads that enable the
    // clear button and set the badge.
    const std::vector<Case> cases{
        {{}, std::nullopt, false, false, false, "PlayTouchBar"},
        {{State::prepared}, std::nullopt, false, true, false, "PlayTouchBar"},
        {{State::prepared, State::postprocessing}, std::nullopt, false, true, true, "PauseTouchBar"},
        {{State::paused, State::finished}, "1", true, false, false, "PlayTouchBar"},
        {{State::finished, State::finished, State::finished}, "3", true, false, false, "PlayTouchBar"},
    };
    for (const auto& c : cases) {
        // Starts each case with an empty queue. The first case adds nothing, so it checks the
        // controls in that empty state.
        engine->removeDownloaders(engine->downloaders());
        settle();
        // Each download joins in its state: the controls follow additions, begins and finishes.
        for (auto state : c.states) {
            auto d = TestDownloader::make();
            // A finished download ends through succeed(), so it joins the queue with a result and
            // not just with a state.
            if (state == State::finished)
                d->succeed();
            else
                d->setState(state);
            engine->addDownloaders({d});
            settle();
        }
        auto label = std::to_string(c.states.size()) + " downloads";
        EXPECT_EQ(NSApp()->dockTile()->badgeLabel(), c.badge) << label;
        // The tile must also be told to show the badge or not; the text alone does not cover that.
        EXPECT_EQ(NSApp()->dockTile()->showsApplicationBadge(), c.badge.has_value()) << label;
        EXPECT_EQ(clearButton()->isEnabled(), c.clear) << label;
        EXPECT_EQ(startPauseStop()->isEnabledForSegment(0), c.segment0) << label;
        EXPECT_EQ(startPauseStop()->isEnabledForSegment(1), c.segment1) << label;
        EXPECT_EQ(startPauseStop()->imageForSegment(0)->name(), c.image) << label;
    }
}

TEST_F(MainWindowQueueTest, TerminationReleasesThePowerAssertionsOfRunningDownloads) {
    auto d = add("running");
    d->start();
    settle();
    ASSERT_EQ(QXPowerAssertion::activeAssertionNames().size(), 1u);
    // Only the notification is posted. The application goes on running, so the test can look at
    // what is left.
    NotificationCenter::defaultCenter().post(NSApplication::willTerminateNotification);
    // The assertions must be gone both from the list of active ones and from the manager's own
    // record.
    EXPECT_TRUE(QXPowerAssertion::activeAssertionNames().empty());
    EXPECT_TRUE(manager->_powerAssertions().empty());
}

TEST_F(MainWindowQueueTest, TheDropZoneComesBackAQuarterSecondAfterTheLastDownloadLeaves) {
    auto scrollView = manager->collectionView->enclosingScrollView();
    EXPECT_TRUE(scrollView->isHidden());
    auto d = add("only");
    // A little more than a quarter of a second, which is enough for the list to have faded in
    // completely.
    platform::testing::advance(0.3);
    EXPECT_FALSE(scrollView->isHidden());
    EXPECT_EQ(scrollView->alphaValue(), 1.0);
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::behindContent);
    EXPECT_EQ(manager->window->firstResponder(), manager->collectionView);
    engine->removeDownloaders({d});
    settle();
    // The clock has not moved since the removal, so the list must still be in place. The change
    // waits for the delay and does not come with the removal itself.
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::behindContent);
    platform::testing::advance(0.3);
    EXPECT_EQ(manager->_canvas->mode(), SRDropZoneView::Mode::empty);
    EXPECT_EQ(manager->window->firstResponder(), manager->_canvas);
    // The drop zone takes over first and the list may still be fading, so it gets another second
    // before it must be hidden.
    platform::testing::advance(1);
    EXPECT_TRUE(scrollView->isHidden());
}

TEST_F(MainWindowQueueTest, APressOnARowSelectsItAndOneOnTheEmptyListMovesTheWindow) {
    using Type = NSEvent::EventType;
    // Keeps posted events in a queue, from which the handling of a press can take the ones that
    // follow it.
    auto events = platform::testing::ScriptedEvents::install();
    add("row");
    const auto& list = manager->collectionView;
    // The frame of the row is needed below and is known only after the layout has run.
    list->layoutSubtreeIfNeeded();
    auto window = manager->window;
    auto origin = window->frame().origin;
    // The corner of the row is converted to window coordinates, in which y grows upwards. Adding
    // 20 to x and taking 20 from y therefore moves the point right and down into the row.
    auto onRow = list->convertToView(list->frameForItem({0, 0}).origin, nullptr);
    onRow.x += 20;
    onRow.y -= 20;
    list->mouseDown(NSEvent::mouseEvent(Type::leftMouseDown, onRow, {}, window));
    list->mouseUp(NSEvent::mouseEvent(Type::leftMouseUp, onRow, {}, window));
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
    // A press on a row must not drag the window along.
    EXPECT_EQ(window->frame().origin, origin);

    // The point on the row lies 20 below its top, so going down by the row's height plus 50 ends
    // 70 below its lower edge, in the empty part of the list.
    auto below = onRow;
    below.y -= list->frameForItem({0, 0}).height() + 50;
    // The drag and the release are queued before the press is sent, because the press is followed
    // up to its release within mouseDown() and has to find them there.
    events->post(NSEvent::mouseEvent(Type::leftMouseDragged, {below.x + 15, below.y}, {}, window));
    events->post(NSEvent::mouseEvent(Type::leftMouseUp, below, {}, window));
    list->mouseDown(NSEvent::mouseEvent(Type::leftMouseDown, below, {}, window));
    // The window moves by the 15 points between the press and the drag, and not vertically.
    EXPECT_EQ(window->frame().origin, (NSPoint{origin.x + 15, origin.y}));
    // The press beside the rows moves the window but leaves the earlier selection alone.
    EXPECT_EQ(list->selectionIndexPaths(), (IndexPathSet{{0, 0}}));
}

} // namespace
