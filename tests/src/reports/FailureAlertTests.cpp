/*
 * Checks what the application delegate does when told that a download has failed: four of the
 * error kinds bring an alert, the others the support dialog, and a download without an error
 * brings neither. A scripted presenter presses the buttons and a recording workspace keeps the
 * opened links. The fixture controls what the outcome depends on besides the error, which is the
 * proxy setting and whether the main window is on screen. An answer has to be scripted before the
 * failure is reported, and one left unused fails the test at the end.
 */
#include "ReportsTestSupport.h"

#include "ui/support/QXURLReportingController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <QXCore/QXDebugLog.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <testing/MainLoopWait.h>
#include <testing/RecordingWorkspace.h>

using ErrorType = QXError::ErrorType;
using platform::testing::runMainLoopUntil;

namespace {

// Texts by which the presenter recognises the alert an answer is meant for. The try-again text
// stops in mid-sentence, so these need not be whole messages. A change of wording in the
// application has to be followed here.
const char* const proxyMessage = "You have a proxy server set up in Preferences";
const char* const networkMessage = "Please check your Internet connection and try the download again.";
const char* const tryAgainMessage = "Please try the download again. If the error persists";
const char* const drmMessage = "This video is DRM protected and cannot be downloaded.";
const char* const newerOSMessage = "This link requires a newer macOS version.";

struct FailureAlertTest : ::testing::Test {
    void SetUp() override {
        presenter = platform::testing::ScriptedPresenter::install();
        workspace = platform::testing::RecordingWorkspace::install();
        delegate = wokenDelegate();
        // The window is handed over but not yet shown; setSheet decides whether it is on screen.
        mainWindow = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
        delegate->setWindow(mainWindow);
        // Held by the test because "Open Preferences" is judged by whether this window becomes
        // visible.
        preferences = QXPreferencePanesWindowController::make({});
    }
    // A leftover answer means that an expected alert never came up.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }

    void setProxy(bool on) {
        // An empty optional takes the proxy away again, so one test can switch between both cases.
        QXPreferencesTavroCore::setProxy(
            on ? std::optional(QXDownloadCenter::ProxyConfiguration{
                     QXDownloadCenter::ProxyConfiguration::ProxyType::http, "proxy.test", 3128, std::nullopt})
               : std::nullopt);
    }
    void setSheet(bool sheet) {
        // With the window on screen the alert is attached to it as a sheet; with the window
        // ordered out it runs as a modal alert.
        if (sheet)
            mainWindow->makeKeyAndOrderFront();
        else
            mainWindow->orderOut();
    }
    // Reports the failure and lets a sheet's answer come back.
    void report(const std::shared_ptr<QXDownloader>& downloader) {
        // Without this count, a report that brings no alert would look at the last alert of an
        // earlier report and might wait for a sheet that is not its own.
        auto before = presenter->shownAlerts().size();
        delegate->reportDownloaderFailure(downloader);
        // A sheet is answered through the main loop after the call has returned, so wait until the
        // window has let go of it. A modal alert needs no such wait.
        if (presenter->shownAlerts().size() > before && presenter->shownAlerts().back().isSheet())
            runMainLoopUntil([&] { return !mainWindow->attachedSheet(); });
    }

    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
    std::shared_ptr<platform::testing::RecordingWorkspace> workspace;
    std::shared_ptr<QXAppDelegate> delegate;
    std::shared_ptr<NSWindow> mainWindow;
    // The support dialog's link reports so far, each with the report pane it opened on.
    const std::vector<SRSupportDialogWindowController::Request>& reported() {
        return SRSupportDialogWindowController::shared()->requests();
    }
    std::shared_ptr<QXPreferencePanesWindowController> preferences;
    bool preferencesShown() { return preferences->window()->isVisible(); }
};

} // namespace

// Runs each error kind, and no error, with and without a proxy and as sheet and modal alert,
// always answering "OK".
TEST_F(FailureAlertTest, EachErrorKindGetsItsAlertOrTheSupportDialogAndOKDoesNothingMore) {
    struct Expected {
        const char* message = nullptr; // none: the support dialog
        std::vector<std::string> buttons;
    };
    // The proxy matters for network errors alone: it changes both the text and the buttons of that
    // alert.
    auto expected = [](std::optional<ErrorType> kind, bool proxy) -> Expected {
        // No error gives the same empty result as the support dialog kinds; the loop below tells
        // them apart by looking at the kind itself.
        if (!kind)
            return {};
        switch (*kind) {
        case ErrorType::network:
            return proxy ? Expected{proxyMessage, {"OK", "Open Preferences"}}
                         : Expected{networkMessage, {"Enable Logging and Try Again", "OK"}};
        case ErrorType::worthTryingAgain:
            return {tryAgainMessage, {"Try Again", "OK"}};
        case ErrorType::drmProtected:
            return {drmMessage, {"OK", "More Information..."}};
        case ErrorType::requiresNewerOS:
            return {newerOSMessage, {"OK"}};
        default:
            return {};
        }
    };
    std::vector<std::optional<ErrorType>> kinds{std::nullopt};
    // Counts on requiresNewerOS being the last kind and on the values running from 0 without a
    // gap. A kind added after it is not covered until this bound moves.
    for (int raw = 0; raw <= static_cast<int>(ErrorType::requiresNewerOS); ++raw)
        kinds.push_back(static_cast<ErrorType>(raw));

    for (bool proxy : {false, true})
        for (bool sheet : {false, true})
            for (auto kind : kinds) {
                SCOPED_TRACE(::testing::Message() << "kind " << (kind ? static_cast<int>(*kind) : -1)
                                                  << " proxy " << proxy << " sheet " << sheet);
                setProxy(proxy);
                setSheet(sheet);
                std::shared_ptr<QXDownloader> downloader =
                    kind ? FakeDownloader::failed(*kind) : std::make_shared<FakeDownloader>();
                auto want = expected(kind, proxy);
                // Alerts and support requests pile up over all the rounds, so each round compares
                // with the counts it started from.
                auto alertsBefore = presenter->shownAlerts().size();
                auto reportedBefore = reported().size();
                // Scripted only where an alert is due, as TearDown would complain about an answer
                // for the support dialog kinds.
                if (want.message)
                    presenter->answerNextAlert(want.message, "OK");
                report(downloader);

                if (!want.message) {
                    EXPECT_EQ(presenter->shownAlerts().size(), alertsBefore);
                    // One new request for an error that has no alert of its own, none at all for a
                    // download without an error.
                    ASSERT_EQ(reported().size(), reportedBefore + (kind ? 1 : 0));
                    if (kind) {
                        // The dialog has to open on the link report, already filled in with this
                        // download's link and error.
                        auto pane =
                            std::dynamic_pointer_cast<QXURLReportingController>(reported().back().pane);
                        ASSERT_TRUE(pane);
                        EXPECT_EQ(pane->url(), downloader->url());
                        ASSERT_TRUE(pane->error());
                        EXPECT_EQ(pane->error()->type, *kind);
                    }
                    continue;
                }
                EXPECT_EQ(reported().size(), reportedBefore);
                ASSERT_EQ(presenter->shownAlerts().size(), alertsBefore + 1);
                const auto& shown = presenter->shownAlerts().back();
                EXPECT_EQ(shown.buttonTitles(), want.buttons);
                // The first button is the default even where it is not "OK", as with "Enable
                // Logging and Try Again".
                EXPECT_EQ(shown.alert.defaultButtonIndex(), 0u);
                EXPECT_EQ(shown.isSheet(), sheet);
                if (sheet) {
                    EXPECT_EQ(shown.alert.sheetParent, mainWindow);
                }
                EXPECT_FALSE(shown.alert.informativeText.empty());
                // "OK" neither restarts, opens, shows the settings nor turns logging on.
                EXPECT_EQ(downloader->state(), QXDownloader::State::finished);
                EXPECT_TRUE(downloader->error());
            }
    // Checking once at the end is enough: an opened link stays recorded, and nothing in the loop
    // hides the settings or turns logging off again.
    EXPECT_TRUE(workspace->openedURLs().empty());
    EXPECT_FALSE(preferencesShown());
    EXPECT_FALSE(QXDebugLog::isLoggingEnabled());
}

// Presses the button that does something in each of the four alerts that have one, first as sheet
// and then as modal alert.
TEST_F(FailureAlertTest, TheActionButtonsActTheSameAsSheetOrModal) {
    for (bool sheet : {false, true}) {
        SCOPED_TRACE(sheet ? "sheet" : "modal");
        setSheet(sheet);

        setProxy(false);
        // The sheet round leaves logging on, so it is reset here; otherwise the check in the modal
        // round would pass by itself.
        QXDebugLog::setIsLoggingEnabled(false);
        auto network = FakeDownloader::failed(ErrorType::network);
        presenter->answerNextAlert(networkMessage, "Enable Logging and Try Again");
        report(network);
        EXPECT_TRUE(QXDebugLog::isLoggingEnabled());
        // The restart runs on the global queue: it needs no turn of the main loop.
        // The error goes before the state moves on: wait for both.
        EXPECT_TRUE(waitOffMainLoop(
            [&] { return !network->error() && network->state() != QXDownloader::State::finished; }));

        auto transient = FakeDownloader::failed(ErrorType::worthTryingAgain);
        presenter->answerNextAlert(tryAgainMessage, "Try Again");
        report(transient);
        EXPECT_TRUE(waitOffMainLoop([&] { return !transient->error(); }));

        // The same error kind now brings the proxy alert with its other buttons.
        setProxy(true);
        // Puts the application in the background and hides the settings, so that both checks below
        // can only be met by this round's button.
        NSApp()->deactivate();
        preferences->window()->orderOut();
        presenter->answerNextAlert(proxyMessage, "Open Preferences");
        report(FakeDownloader::failed(ErrorType::network));
        EXPECT_TRUE(preferencesShown());
        EXPECT_TRUE(NSApp()->isActive());

        // The sheet round has already opened one link, so the modal round goes from 1 to 2.
        auto openedBefore = workspace->openedURLs().size();
        presenter->answerNextAlert(drmMessage, "More Information...");
        report(FakeDownloader::failed(ErrorType::drmProtected));
        ASSERT_EQ(workspace->openedURLs().size(), openedBefore + 1);
        EXPECT_EQ(workspace->openedURLs().back().scheme(), "https");
    }
}
