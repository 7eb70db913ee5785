/*
 * Drives the check that follows the last download, which can put the computer to sleep and quit
 * the application. A test fills the shared engine with downloaders in chosen states, sets the
 * preferences, calls schedule() with one finished download and then moves a manual clock. Nothing
 * waits in real time for the delays: the outcome is read from the recorded sleep requests, from
 * the number of times the application delegate was asked, and from whether the application has
 * terminated.
 */
#include "ProgressTestSupport.h"

#include "ui/main_window/QXEndOfQueueCheck.h"
#include "ui/preferences/QXPreferences+UI.h"

#include <AppKit/NSApplication.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <testing/ManualClock.h>
#include <testing/RecordingPowerManagement.h>

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <thread>

namespace {

using State = QXDownloader::State;
using Option = QXDownloader::PostProcessingOption;
using platform::testing::advance;

// Counts the termination questions and answers with a reply the test can change, so a quit that
// was asked for and refused can be told from one that was not attempted.
struct CountingDelegate : NSApplicationDelegate {
    int asked = 0;
    NSApplication::TerminateReply reply = NSApplication::TerminateReply::terminateNow;
    NSApplication::TerminateReply applicationShouldTerminate(NSApplication&) override {
        ++asked;
        return reply;
    }
};

class EndOfQueueCheckTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = platform::testing::ManualClock::install();
        power = platform::testing::RecordingPowerManagement::install();
        QXPreferencesTavroCore::setAutomaticallyStartsDownloads(false);
        NSApplication::shared()->setDelegate(delegate);
    }

    // The failed flag counts only together with State::finished. A finished download ends through
    // succeed() or fail() instead of setState(), and the option is set before that, so the
    // download joins the queue complete.
    std::shared_ptr<TestDownloader> queued(State state, bool failed = false, Option option = Option::none) {
        auto d = TestDownloader::make();
        d->setPostprocessingOption(option);
        if (state == State::finished && failed)
            d->fail(QXError::ErrorType(1));
        else if (state == State::finished)
            d->succeed();
        else
            d->setState(state);
        engine->addDownloaders({d});
        return d;
    }

    bool terminated() const { return NSApplication::shared()->hasTerminated(); }

    std::shared_ptr<platform::testing::ManualClock> clock;
    std::shared_ptr<platform::testing::RecordingPowerManagement> power;
    std::shared_ptr<CountingDelegate> delegate = std::make_shared<CountingDelegate>();
    std::shared_ptr<QXDownloadsController> engine = QXDownloadsController::shared();
};

TEST_F(EndOfQueueCheckTest, SleepsOnceASecondAfterTheLastDownloadAndKeepsRunning) {
    QXPreferencesUI::setPutComputerToSleepWhenDone(true);
    queued(State::finished);
    auto last = queued(State::finished);
    QXEndOfQueueCheck::schedule(last);
    // 0.99 s is just short of the second and 0.02 more makes 1.01 s, so the two expectations
    // enclose the moment of the request.
    advance(0.99);
    EXPECT_EQ(power->sleepRequests(), 0u);
    advance(0.02);
    EXPECT_EQ(power->sleepRequests(), 1u);
    // A long wait shows that the request is not repeated and that no quit follows late.
    advance(30);
    EXPECT_EQ(power->sleepRequests(), 1u);
    EXPECT_FALSE(terminated());
    EXPECT_EQ(delegate->asked, 0);
}

TEST_F(EndOfQueueCheckTest, QuitsAtOnceOrSixSecondsLaterWhenTheConverterApplicationMayStillWork) {
    // The delay counts from the end of the first second, not from schedule(); 0.0 means that the
    // application has terminated by then.
    struct Case {
        Option option;
        QXPostprocessingPreference preference;
        double delay;
    };
    // A download's own option wins, and the preference counts only under followPreference: ostrel
    // in the preference gives 6 s there but 0 s with Option::none.
    const std::vector<Case> cases = {
        {Option::ostrel, QXPostprocessingPreference::none, 6.0},
        {Option::followPreference, QXPostprocessingPreference::ostrel, 6.0},
        {Option::followPreference, QXPostprocessingPreference::audio, 0.0},
        {Option::none, QXPostprocessingPreference::ostrel, 0.0},
        {Option::audio, QXPostprocessingPreference::ostrel, 0.0},
        {Option::customScript, QXPostprocessingPreference::none, 0.0},
    };
    // The child reports by exit code: 10 for a sleep count other than one, 11 for a quit that came
    // too early, 12 for a missing quit or a wrong number of questions, 0 for success.
    for (const auto& c : cases) {
        // Each case in a process of its own: the application terminates once.
        EXPECT_EXIT(
            {
                QXPreferencesUI::setPutComputerToSleepWhenDone(true);
                QXPreferencesTavroCore::setQuitWhenDone(true);
                QXPreferencesTavroCore::setPostprocessingPreference(c.preference);
                auto last = queued(State::finished, false, c.option);
                QXEndOfQueueCheck::schedule(last);
                advance(1.0);
                bool early = terminated();
                if (power->sleepRequests() != 1)
                    std::exit(10);
                if (c.delay > 0) {
                    // For 6.0 this reaches 6.99 s after scheduling, where the application must
                    // still run; the next step makes 7.01 s.
                    advance(c.delay - 0.01);
                    if (early || terminated())
                        std::exit(11);
                    advance(0.02);
                }
                std::exit(terminated() && delegate->asked == 1 ? 0 : 12);
            },
            ::testing::ExitedWithCode(0), "")
            << static_cast<int>(c.option) << " with preference " << static_cast<int>(c.preference);
    }
}

TEST_F(EndOfQueueCheckTest, DoesNothingWhileADownloadFailedOrHasNotFinished) {
    QXPreferencesUI::setPutComputerToSleepWhenDone(true);
    QXPreferencesTavroCore::setQuitWhenDone(true);
    // This download stays finished in the queue through the loop, so the blocker alone can hold
    // the check back.
    auto last = queued(State::finished);
    for (auto [state, failed] : std::vector<std::pair<State, bool>>{{State::finished, true},
                                                                    {State::preparing, false},
                                                                    {State::prepared, false},
                                                                    {State::queuedForPreparation, false},
                                                                    {State::paused, false},
                                                                    {State::downloading, false},
                                                                    {State::postprocessing, false}}) {
        auto blocker = queued(state, failed);
        QXEndOfQueueCheck::schedule(last);
        advance(1.5);
        EXPECT_EQ(power->sleepRequests(), 0u) << static_cast<int>(state);
        EXPECT_FALSE(terminated()) << static_cast<int>(state);
        // Without the removal, the next round would be held back by this blocker too and prove
        // nothing about its own state.
        engine->removeDownloaders({blocker});
    }
    // A queue emptied meanwhile passes.
    QXPreferencesTavroCore::setQuitWhenDone(false);
    // The check is scheduled with a download that is no longer in the engine, and an empty queue
    // still counts as done.
    engine->removeDownloaders({last});
    QXEndOfQueueCheck::schedule(last);
    advance(1.5);
    EXPECT_EQ(power->sleepRequests(), 1u);
}

TEST_F(EndOfQueueCheckTest, ADownloadAddedDuringTheDelayOrNoConnectionStopsOnlyWhatItShould) {
    QXPreferencesUI::setPutComputerToSleepWhenDone(true);
    auto last = queued(State::finished);
    QXEndOfQueueCheck::schedule(last);
    advance(0.5);
    // The download joins halfway through the delay, so the check must judge the queue when the
    // second is over, not when it was scheduled.
    auto added = queued(State::paused);
    advance(1.0);
    EXPECT_EQ(power->sleepRequests(), 0u);
    engine->removeDownloaders({added});

    // Without a power manager the sleep is skipped in silence and the quit still comes.
    power->available = false;
    QXPreferencesTavroCore::setQuitWhenDone(true);
    delegate->reply = NSApplication::TerminateReply::terminateCancel;
    QXEndOfQueueCheck::schedule(last);
    advance(1.0);
    EXPECT_EQ(power->sleepRequests(), 0u);
    EXPECT_EQ(delegate->asked, 1); // the application's questions decide
    EXPECT_FALSE(terminated());
}

TEST_F(EndOfQueueCheckTest, LinkProcessingStopsTheCheck) {
    QXPreferencesUI::setPutComputerToSleepWhenDone(true);
    QXPreferencesTavroCore::setQuitWhenDone(true);
    // A page that answers only when let go keeps link processing running.
    httplib::Server server;
    // The handler runs on a server thread while the test sets the flag, hence the atomic.
    std::atomic<bool> release = false;
    server.Get("/page", [&](const httplib::Request&, httplib::Response& response) {
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        response.set_content("<html></html>", "text/html");
    });
    // Binding before the thread starts makes the port known for the link below.
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    auto last = queued(State::finished);
    engine->processLinks({*URL::fromString("http://127.0.0.1:" + std::to_string(port) + "/page")},
                         std::nullopt, Option::followPreference);
    // If processing had already ended, the zero counts below would say nothing about it.
    ASSERT_TRUE(engine->isProcessingLinks());
    QXEndOfQueueCheck::schedule(last);
    advance(1.5);
    EXPECT_EQ(power->sleepRequests(), 0u);
    EXPECT_FALSE(terminated());
    // The handler loops until this is set, so it has to come before the join, which would
    // otherwise wait for good.
    release = true;
    server.stop();
    serving.join();
}

} // namespace
