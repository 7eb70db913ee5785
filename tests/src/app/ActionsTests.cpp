// The application's actions that the menus, the Dock menu and the Touch Bar send.
#include "MainInterfaceTestSupport.h"

#include "ui/debug/QXDownloaderDebuggerWindowController.h"
#include "ui/intro/QXIntroWindowController.h"
#include "ui/util/QXTavroDockProgress.h"

#include <QXAboutWindow/QXAboutWindowController.h>
#include <SornelUI/SRDelayedStartController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <testing/RecordingWorkspace.h>

using State = QXDownloader::State;

namespace {

// Each text goes to answerNextAlert() as its first argument, naming the alert that the scripted
// button is meant for.
const char* const loginQuestion = "Enter URL to load:";
const char* const invalidURL = "This URL seems to be invalid.";
const char* const inactiveQuestion = "Are you sure you want to remove inactive downloads from the queue?";

// The states come in queue order, so comparing the vector checks both which downloads remain and
// that their order was kept.
std::vector<State> queuedStates() {
    std::vector<State> states;
    for (const auto& d : QXDownloadsController::shared()->downloaders())
        states.push_back(d->state());
    return states;
}

} // namespace

TEST(LoginAddress, PlainWebLinksStayAndWhatHasNoSchemeGoesOverHTTPS) {
    struct Case {
        const char* entered;
        const char* opened; // empty: the invalid-URL alert
    };
    for (auto c : {Case{"http://example.com/login", "http://example.com/login"},
                   Case{"HTTPS://Example.com/login", "https://Example.com/login"},
                   Case{"https://example.com", "https://example.com"},
                   Case{"//example.com/login", "https://example.com/login"},
                   Case{"example.com", "https://example.com"},
                   // Begins with "http" yet has no scheme: not sent in clear text.
                   Case{"httpd.example/login", "https://httpd.example/login"},
                   Case{"localhost:8080/login", "https://localhost:8080/login"},
                   Case{"  münchen.example/anmelden ", "https://m%C3%BCnchen.example/anmelden"},
                   Case{"file:///etc/passwd", ""}, Case{"javascript:alert(1)", ""},
                   Case{"mailto:a@b.example", ""}, Case{"http://", ""}, Case{"", ""}}) {
        SCOPED_TRACE(c.entered);
        auto url = QXAppDelegate::_loginURL(c.entered);
        if (*c.opened == '\0') {
            // The streamed text is evaluated only when the check fails, which is when url is set,
            // so a null url is not dereferenced here.
            EXPECT_FALSE(url) << url->absoluteString();
        } else {
            // A null result ends the whole test, because the next line dereferences url; the
            // remaining rows are then not run.
            ASSERT_TRUE(url);
            // Both sides pass through the URL class, so a row need not spell the address exactly
            // as the class prints it.
            EXPECT_EQ(url->absoluteString(), URL::fromString(c.opened)->absoluteString());
        }
    }
}

// With the main window ordered front the prompt is a sheet; the next test leaves that call out and
// gets a free-standing alert. The login window's title takes only the host of what was entered, so
// "example.com/account" leads to "Log In to example.com".
TEST_F(MainInterfaceTest, TheLoginPromptOpensTheLoginWindowOnTheAddressFromAWorker) {
    delegate->window()->makeKeyAndOrderFront();
    presenter->answerNextAlert(loginQuestion, "Go", "example.com/account");
    presenter->answerNextAlert("Log In to example.com", "Cancel");
    delegate->showLoginDialogForURL(nullptr);
    // The login window may appear after showLoginDialogForURL() has returned, so the main loop
    // runs until both alerts are recorded. Asserting this also guards the indexing below.
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return presenter->shownAlerts().size() == 2; }));
    EXPECT_TRUE(presenter->shownAlerts()[0].isSheet());
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"Go", "Cancel"}));
    // Holds the field as the prompt came up, before the scripted answer filled in the address.
    EXPECT_EQ(presenter->shownAlerts()[0].shownText, "");
}

TEST_F(MainInterfaceTest, AnAddressOfAnotherSchemeIsRefusedAndOpensNothing) {
    presenter->answerNextAlert(loginQuestion, "Go", "javascript:alert(1)");
    presenter->answerNextAlert(invalidURL, "OK");
    delegate->showLoginDialogForURL(nullptr);
    settle();
    // Exactly two alerts, the prompt and the refusal, mean that no login window followed.
    ASSERT_EQ(presenter->shownAlerts().size(), 2u);
    EXPECT_FALSE(presenter->shownAlerts()[0].isSheet());
    EXPECT_EQ(presenter->shownAlerts()[1].alert.informativeText,
              "Please, enter the full URL including the http:// prefix.");
    // Cancel asks nothing further.
    presenter->answerNextAlert(loginQuestion, "Cancel", "example.com");
    delegate->showLoginDialogForURL(nullptr);
    settle();
    // The recorded alerts add up over the test: two from the first round and this prompt make
    // three. The address typed before Cancel has no effect.
    EXPECT_EQ(presenter->shownAlerts().size(), 3u);
}

// A failed download is in State::finished just like a completed one, as the last check shows, so
// clearing cannot go by the state alone.
TEST_F(MainInterfaceTest, ClearingFinishedDownloadsKeepsFailedOnesAndUpdatesTheDockProgress) {
    auto failed = queue(State::prepared, "failed");
    failed->fail();
    queue(State::paused);
    const auto& dock = QXTavroDockProgress::tavroDockIconProgress();
    // A stale value, planted so that the comparison below shows clearing has put the queue's own
    // progress in its place.
    dock->setProgressValue(0.5);
    delegate->clearFinishedDownloads(nullptr);
    // Nothing has completed yet, so both downloads stay, but the Dock progress is refreshed all
    // the same.
    EXPECT_EQ(QXDownloadsController::shared()->numberOfDownloaders(), 2u);
    EXPECT_EQ(dock->progressValue(), QXDownloadsController::shared()->progressValue());

    queue(State::finished, "done");
    delegate->clearFinishedDownloads(nullptr);
    EXPECT_EQ(queuedStates(), (std::vector<State>{State::finished, State::paused}));
}

// Queues six downloads, one per state listed. Cancel leaves all six; Remove drops the prepared,
// finished and queuedForPreparation ones and leaves three in their old order. Postprocessing
// counts as running here.
TEST_F(MainInterfaceTest, ClearingInactiveDownloadsAsksAndKeepsOnlyPausedAndRunningOnes) {
    for (auto state : {State::prepared, State::paused, State::downloading, State::finished,
                       State::postprocessing, State::queuedForPreparation})
        queue(state);
    presenter->answerNextAlert(inactiveQuestion, "Cancel");
    delegate->clearInactiveDownloads(nullptr);
    EXPECT_EQ(QXDownloadsController::shared()->numberOfDownloaders(), 6u);
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"Cancel", "Remove"}));

    presenter->answerNextAlert(inactiveQuestion, "Remove");
    delegate->clearInactiveDownloads(nullptr);
    EXPECT_EQ(queuedStates(), (std::vector<State>{State::paused, State::downloading, State::postprocessing}));
}

// Pausing affects only the running download: the prepared one keeps its state, so start() still
// finds it waiting and sets it downloading.
TEST_F(MainInterfaceTest, PauseAllPausesWhatRunsAndStartStartsWhatWaits) {
    auto waiting = queue(State::prepared);
    auto running = queue(State::downloading);
    delegate->pauseAllDownloaders(nullptr);
    EXPECT_EQ(running->state(), State::paused);
    EXPECT_EQ(waiting->state(), State::prepared);
    delegate->start(nullptr);
    EXPECT_EQ(waiting->state(), State::downloading);
}

TEST_F(MainInterfaceTest, EachSiteCommandOpensTheBuildsPageInTheBrowser) {
    // Must be installed before the commands are sent, as the URLs are read back from this
    // recorder.
    auto workspace = platform::testing::RecordingWorkspace::install();
    delegate->openEULA(nullptr);
    delegate->openMUSite(nullptr);
    delegate->openFBSite(nullptr);
    delegate->showReleaseNotes(nullptr);
    std::vector<std::string> opened;
    for (const auto& url : workspace->openedURLs())
        opened.push_back(url.absoluteString());
    // Compares the whole list, so each command must open exactly one page, in the order the
    // commands were sent.
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://www.quarnby.com/tavro/eula/", "https://www.quarnby.com/",
                                        "https://www.facebook.com/quarnby",
                                        "https://www.quarnby.com/tavro/releasenotes/"}));
}

TEST_F(MainInterfaceTest, EachDebuggerOpensItsOwnWindowAndOnlyTheLastIsHeld) {
    delegate->debugDownloader(nullptr);
    // Taken before the second call, which puts another controller into _debugController; without
    // it the first window could not be checked afterwards.
    auto first = delegate->_debugController;
    delegate->debugDownloader(nullptr);
    ASSERT_TRUE(first);
    EXPECT_NE(delegate->_debugController, first);
    EXPECT_TRUE(first->window()->isVisible());
    EXPECT_TRUE(delegate->_debugController->window()->isVisible());
}

// The window is asked for twice, yet its contents are recorded once, so the second call reuses
// what is already shown. The acknowledgments are checked both as the controller's text and in the
// recorded view tree.
TEST_F(MainInterfaceTest, TheAboutWindowShowsTheAcknowledgmentsOnceAndAsksForSupportThroughTheDelegate) {
    delegate->showAboutWindow(nullptr);
    delegate->showAboutWindow(nullptr);
    const auto& about = QXAboutWindowController::shared();
    EXPECT_EQ(about->acknowledgmentText(),
              "This software uses libraries from the FFmpeg project under the LGPLv2.1.\n\n"
              "This software uses code of LAME licensed under LGPL.\n\n"
              "This software uses code of Vorbis licensed under BSD.\n\n"
              "This software uses code of OpenH264 licensed under BSD.");
    EXPECT_TRUE(about->window()->isVisible());
    ASSERT_EQ(presenter->shownWindowContents().size(), 1u);
    EXPECT_NE(presenter->shownWindowContents()[0].tree.find("This software uses code of LAME"),
              std::string::npos);

    // Stands in for a click. The button is held weakly, hence lock(), and the click shows up as a
    // single request at the shared support dialog controller.
    about->_supportButton.lock()->sendAction();
    const auto& requests = SRSupportDialogWindowController::shared()->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].pane, nullptr);
    EXPECT_EQ(requests[0].message, "");
    EXPECT_TRUE(requests[0].allowsSendingUnmodifiedMessage);
}

// Goes through three cases on one queue: a cancelled prompt, a delay that fires, and a delay that
// is cancelled after being set. Automatic starting is on for the first two, so only the delay can
// keep the prepared download from running.
TEST_F(MainInterfaceTest, ADelayedStartHoldsTheQueueUntilItFiresAndACancelledOneLeavesItAsItWas) {
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(true);
    const auto& engine = QXDownloadsController::shared();
    presenter->answerNextAlert("Select date when to start:", "Cancel");
    delegate->delayedStart(nullptr);
    EXPECT_FALSE(engine->waitsForDelayedStart());

    presenter->answerNextAlert("Select date when to start:", "OK", Date::now() + 600);
    delegate->delayedStart(nullptr);
    EXPECT_TRUE(engine->waitsForDelayedStart());
    auto waiting = queue(State::prepared);
    EXPECT_EQ(waiting->state(), State::prepared);
    // One second past the chosen 600, so the start is due; settle() then lets it take effect
    // before the states are read.
    platform::testing::advance(601);
    settle();
    EXPECT_FALSE(engine->waitsForDelayedStart());
    EXPECT_EQ(waiting->state(), State::downloading);

    // With automatic starting off, a download that began to run after the cancellation could only
    // have been started by the delayed task itself.
    QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
    presenter->answerNextAlert("Select date when to start:", "OK", Date::now() + 600);
    delegate->delayedStart(nullptr);
    auto later = queue(State::prepared, "later");
    // Cancelling ends the wait but is not the same as firing: the download stays prepared and no
    // start is requested for it.
    SRDelayedStartController::scheduledTask(SRDelayedStartController::defaultTaskIdentifier)->cancel();
    EXPECT_FALSE(engine->waitsForDelayedStart());
    settle();
    EXPECT_EQ(later->state(), State::prepared);
    EXPECT_FALSE(later->isStartRequested());
}

// The answer is scripted before the menu item is performed because the introduction runs modally
// and has to be dismissed within that call. Afterwards the agreement is still switched off, the
// window is hidden and no modal session is left open.
TEST_F(MainInterfaceTest, QuickStartRunsTheIntroductionModallyWithoutItsAgreementAndLeavesItSo) {
    presenter->answerNextAlert("Quick Start", "Get Started");
    ASSERT_TRUE(menuItem({"Help", "Quick Start..."})->performAction());
    ASSERT_EQ(presenter->shownAlerts().size(), 1u);
    const auto& intro = QXIntroWindowController::shared();
    EXPECT_FALSE(intro->showsAgreement);
    EXPECT_FALSE(intro->window()->isVisible());
    EXPECT_EQ(NSApp()->modalDepth(), 0u);
}
