// The engine's login prompt, asked from any thread, and left unasked in automated mode.
#include <TavroCore/QXLoginHelper.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <TavroCore/SuppressedActionsLogManager.h>

#include <testing/MainLoopWait.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

namespace {

// The query holds the word "secret", so the first test can search the shown alert for it and find
// out whether the link's query leaked into the text.
const URL page = *URL::fromString("https://accounts.example.com/login?token=secret");
const URL original = *URL::fromString("https://example.com/watch/1?session=abc");

// Runs the prompt on a worker thread while the main loop goes on; its answer.
std::optional<bool> runOnWorker(bool overrideAutomatedMode) {
    // Atomic because the worker sets it while the main thread polls it. The plain answer needs no
    // such care: it is written before done is set and read only after the join.
    std::atomic<bool> done = false;
    bool answer = false;
    std::thread worker([&] {
        answer = QXLoginHelper(page, original, QXLoginHelper::Configuration::defaultConfiguration())
                     .runModal(overrideAutomatedMode);
        done = true;
    });
    // The main loop has to turn here, before the join, because the prompt is answered on this
    // thread while the worker waits inside runModal.
    bool finished = platform::testing::runMainLoopUntil([&] { return done.load(); });
    worker.join();
    // An empty optional equals neither true nor false, so a wait that ran out fails a comparison
    // even where false is expected.
    return finished ? std::optional<bool>(answer) : std::nullopt;
}

} // namespace

struct LoginHelperTest : ::testing::Test {
    void SetUp() override { presenter = platform::testing::ScriptedPresenter::install(); }
    // An answer left over means an alert that a test scripted was never shown.
    void TearDown() override { EXPECT_TRUE(presenter->unusedAnswers().empty()); }
    std::shared_ptr<platform::testing::ScriptedPresenter> presenter;
};

TEST_F(LoginHelperTest, AWorkerWaitsForThePersonsAnswerOnTheMainThread) {
    struct Case {
        bool automated;
        bool overridden;
        const char* button;
        bool signedIn;
    };
    // The third row has automated mode on and overridden, so its prompt must still appear and take
    // the answer "Done".
    for (auto c : {Case{false, false, "Done", true}, Case{false, false, "Cancel", false},
                   Case{true, true, "Done", true}}) {
        SCOPED_TRACE(c.button);
        QXPreferencesTavroCore::setRunInAutomatedMode(c.automated);
        presenter->answerNextAlert("Log In to accounts.example.com", c.button);
        EXPECT_EQ(runOnWorker(c.overridden), c.signedIn);
    }
    // One alert for each row. This is an ASSERT because the next line indexes the list.
    ASSERT_EQ(presenter->shownAlerts().size(), 3u);
    const auto& shown = presenter->shownAlerts()[0];
    EXPECT_FALSE(shown.isSheet());
    EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"Done", "Cancel"}));
    // The links' sessions stay out of the question, which is logged when nobody can answer.
    EXPECT_EQ((shown.alert.messageText + shown.alert.informativeText).find("secret"), std::string::npos);
    EXPECT_TRUE(SuppressedActionsLogManager::shared()->list().empty());
}

TEST_F(LoginHelperTest, InAutomatedModeTheQuestionBecomesAnEntryForTheOriginalLink) {
    QXPreferencesTavroCore::setRunInAutomatedMode(true);
    EXPECT_EQ(runOnWorker(false), false);
    auto& log = SuppressedActionsLogManager::shared();
    // The worker's entry reaches the log through the main loop, so its arrival is waited for
    // rather than checked at once.
    ASSERT_TRUE(platform::testing::runMainLoopUntil([&] { return log->list().size() == 1; }));
    EXPECT_EQ(log->list()[0].link, original);
    EXPECT_EQ(log->list()[0].type, SuppressedAction::ActionType::loginPrompt);

    // Without an original link the page itself is recorded.
    EXPECT_FALSE(QXLoginHelper(page, std::nullopt, QXLoginHelper::Configuration::defaultConfiguration())
                     .runModal(false));
    // This prompt ran on the main thread, so its entry is there without another turn of the loop.
    ASSERT_EQ(log->list().size(), 2u);
    EXPECT_EQ(log->list()[1].link, page);
    EXPECT_TRUE(presenter->shownAlerts().empty());
}
