/*
 * Tests the offer to empty the saved download queue at launch, made when the option key is held or
 * when the recorded crashes in a row reach three. The first tests set the keys and the crash
 * history by hand and call the check directly, reading the question from the presenter and the
 * result from the shared downloads controller. The later ones let the application delegate raise
 * the question itself, once with manual time for what follows a reset and once with real child
 * processes that are killed. The answer must be queued before the call that asks.
 */
#include "AppTestSupport.h"

#include "QXAppDelegate.h"
#include "ui/util/QXLaunchQueueResetter.h"

#include <AppKit/NSEvent.h>
#include <SornelUI/QXPreferences+SornelUI.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <testing/HeldKeys.h>
#include <testing/PreviousLaunches.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const char* const optionQuestion = "Do you want to reset the download queue?";
const char* const crashQuestion = "Tavro detected that it's been crashing a lot on you lately.";

// Leaves a saved queue of one download behind, as a previous launch would.
// The crash history as the shell kit recorded it at this launch.
void setCrashHistory(std::int64_t crashes) {
    // Flag and counter are written together so that they agree: zero crashes also means that the
    // last launch did not crash.
    QXPreferences::shared()->setBoolean(crashes > 0, QXPreferencesSornelUI::lastLaunchDidCrashKey);
    QXPreferences::shared()->setInteger(crashes, QXPreferencesSornelUI::numberOfConsecutiveCrashesKey);
}

// The download is added to a temporary controller that is gone when the statement ends, so the
// shared controller can only come to it through what was saved.
void saveQueueOfOneDownload() {
    auto downloader = std::make_shared<HTTPDirectDownloader>(*URL::fromString("https://example.com/a.mp4"),
                                                             QXDownloadQualities::empty());
    std::make_shared<QXDownloadsController>()->addDownloaders({downloader});
}

} // namespace

struct LaunchQueueResetterTest : AppTest {
    void SetUp() override {
        AppTest::SetUp();
        keys = platform::testing::HeldKeys::install();
        // This is a static member, so a reset chosen in one test would otherwise carry over into
        // the next.
        QXDownloadsController::resetQueueOnLoad = false;
    }
    std::shared_ptr<platform::testing::HeldKeys> keys;
};

TEST_F(LaunchQueueResetterTest, WhichQuestionIsAskedAndWhatItsAnswerDoes) {
    struct Case {
        const char* name;
        bool option;
        std::int64_t crashes;
        const char* question; // nothing: no question
        const char* answer;
        bool queueKept;
    };
    // Two crashes ask nothing and three do. With the option key held as well as three crashes,
    // only the option question appears, so the key takes precedence.
    std::vector<Case> cases = {
        {"nothing special", false, 0, nullptr, nullptr, true},
        {"two crashes are not enough", false, 2, nullptr, nullptr, true},
        {"option, cancel", true, 0, optionQuestion, "Cancel", true},
        {"option after three crashes", true, 3, optionQuestion, "Reset", false},
        {"three crashes, cancel", false, 3, crashQuestion, "Cancel", true},
        {"three crashes, reset", false, 3, crashQuestion, "Reset Queue", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QXDownloadsController::resetQueueOnLoad = false;
        saveQueueOfOneDownload();
        setCrashHistory(c.crashes);
        // Rows without the option key pass an empty set of flags, which ends the hold of an
        // earlier row; otherwise the crash rows would get the option question.
        keys->hold(c.option ? NSEvent::ModifierFlags::option() : NSEvent::ModifierFlags{});
        auto shownBefore = presenter->shownAlerts().size();
        if (c.question)
            presenter->answerNextAlert(c.question, c.answer);

        QXLaunchQueueResetter::checkForOptionKeyHeldDownOrPreviousCrash();

        ASSERT_EQ(presenter->shownAlerts().size(), shownBefore + (c.question ? 1 : 0));
        EXPECT_EQ(QXDownloadsController::shared()->downloaders().size(), c.queueKept ? 1u : 0u);
        // Empties the queue so that the next row counts only the download it saves itself.
        QXDownloadsController::shared()->removeDownloaders(QXDownloadsController::shared()->downloaders());
    }
}

TEST_F(LaunchQueueResetterTest, BothQuestionsHaveCancelAsDefaultAndADestructiveReset) {
    keys->hold(NSEvent::ModifierFlags::option());
    presenter->answerNextAlert(optionQuestion, "Cancel");
    QXLaunchQueueResetter::checkForOptionKeyHeldDownOrPreviousCrash();

    // The key must be up before the second check, as a held option key would win over the crash
    // history.
    keys->releaseAll();
    setCrashHistory(3);
    presenter->answerNextAlert(crashQuestion, "Cancel");
    QXLaunchQueueResetter::checkForOptionKeyHeldDownOrPreviousCrash();

    ASSERT_EQ(presenter->shownAlerts().size(), 2u);
    const auto& option = presenter->shownAlerts().front();
    const auto& crash = presenter->shownAlerts().back();
    EXPECT_EQ(option.buttonTitles(), (std::vector<std::string>{"Cancel", "Reset"}));
    EXPECT_EQ(option.destructiveButtons(), (std::vector<std::string>{"Reset"}));
    EXPECT_EQ(crash.buttonTitles(), (std::vector<std::string>{"Cancel", "Reset Queue"}));
    EXPECT_EQ(crash.destructiveButtons(), (std::vector<std::string>{"Reset Queue"}));
    EXPECT_EQ(crash.alert.informativeText,
              "If you are experiencing crashes of Tavro, please report them to support@quarnby.com.");
    EXPECT_FALSE(option.isSheet());
    EXPECT_FALSE(crash.isSheet());
}

TEST_F(LaunchQueueResetterTest, AfterAResetTheApplicationStepsBackAndReturnsWithItsWindow) {
    // The history is prepared and the answer queued before the delegate is made, because making it
    // already raises the question.
    frameworks::testing::setPreviousLaunchesCrashed(3);
    presenter->answerNextAlert(crashQuestion, "Reset Queue");
    auto delegate = QXAppDelegate::make();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
    delegate->setWindow(window);
    delegate->awakeFromNib();
    NSApp()->activate(true);
    // Without a chosen reset there is no stepping back to time, so the test stops here if the flag
    // is not set.
    ASSERT_TRUE(QXDownloadsController::resetQueueOnLoad);

    // The steps add up to 2.9, 3.1, 3.85 and 4.1 seconds. The application must go inactive between
    // the first two and become active again between the last two.
    platform::testing::advance(2.9);
    EXPECT_TRUE(NSApp()->isActive());
    platform::testing::advance(0.2);
    EXPECT_FALSE(NSApp()->isActive());
    platform::testing::advance(0.75);
    EXPECT_FALSE(NSApp()->isActive());
    platform::testing::advance(0.25);
    EXPECT_TRUE(NSApp()->isActive());
    EXPECT_TRUE(window->isKeyWindow());
}

// Three launches that die without terminating make the fourth offer the reset. Each
// launch is a process of its own; the settings are read from disk by each.
TEST(LaunchQueueResetterAcrossProcesses, KilledLaunchesCountAsCrashes) {
    for (int launch = 0; launch < 3; ++launch) {
        // The forks come before this process makes a delegate or installs a clock, so the children
        // inherit neither.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            auto delegate = QXAppDelegate::make();
            // SIGKILL cannot be caught, so nothing in the child gets to record an orderly end.
            raise(SIGKILL);
            // Reached only if the signal could not be raised. It leaves without running the test
            // program's exit handlers in the child, and the parent then fails on the status.
            _exit(1);
        }
        int status = 0;
        // Waiting makes the launches follow one another, so each finds the count its predecessor
        // left.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    platform::testing::ManualClock::install();
    auto presenter = platform::testing::ScriptedPresenter::install();
    presenter->answerNextAlert(crashQuestion, "Cancel");
    // The fourth launch, in the parent: it counts the three killed ones, reaches the limit and
    // asks.
    auto delegate = QXAppDelegate::make();
    EXPECT_EQ(QXPreferencesSornelUI::numberOfConsecutiveCrashes(), 3);
    EXPECT_EQ(presenter->shownMessages().size(), 1u);
}
