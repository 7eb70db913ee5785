/*
 * Exercises the prompt that asks when to begin something and the task it leaves behind, without
 * real time or real dialogs. The fixture swaps in a manual clock and a scripted presenter, and the
 * start and cancel callbacks append to one shared list, so each test can check both what ran and
 * in which order. An answer has to be queued before scheduling, because the call shows its
 * question and returns the task, or null, in one go. Time then moves only through advance.
 */
#include <SornelUI/SRDelayedStartController.h>

#include <testing/ManualClock.h>
#include <testing/ScriptedPresenter.h>

#include <gtest/gtest.h>

using platform::testing::advance;
using platform::testing::ManualClock;
using platform::testing::ScriptedPresenter;

namespace {

constexpr const char* question = "Select date when to start:";

struct DelayedStart : ::testing::Test {
    std::shared_ptr<ManualClock> clock = ManualClock::install();
    std::shared_ptr<ScriptedPresenter> presenter = ScriptedPresenter::install();
    std::vector<std::string> calls;

    std::shared_ptr<SRScheduledTask> schedule(const std::string& name, const std::string& identifier) {
        return SRDelayedStartController::scheduleDelayedStart(
            [this, name] { calls.push_back("start " + name); },
            [this, name] { calls.push_back("cancel " + name); }, identifier);
    }
};

TEST_F(DelayedStart, TheChosenDateStartsItOnTheClockAndOneTaskStandsPerIdentifier) {
    auto start = Date::now();
    presenter->answerNextAlert(question, "OK", start + 600);
    auto task = schedule("a", "row-1");
    ASSERT_TRUE(task);
    // The date offered is one hour ahead, while the scripted user picks ten minutes. The task has
    // to follow the pick, not the preset.
    EXPECT_EQ(presenter->shownAlerts()[0].shownDate, start + 3600);
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"OK", "Cancel"}));
    EXPECT_EQ(task->fireDate(), start + 600);
    EXPECT_EQ(SRDelayedStartController::scheduledTask("row-1"), task);

    // Another identifier stands beside it; the same one replaces it, cancelling it.
    presenter->answerNextAlert(question, "OK", start + 300);
    auto other = schedule("b", "row-2");
    presenter->answerNextAlert(question, "OK", start + 900);
    auto replacement = schedule("c", "row-1");
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel a"}));
    EXPECT_FALSE(task->isPending());

    // Counted from start, 599 s is past the 300 s of row-2 but short of the 900 s of row-1. The
    // next step of 301 s lands exactly on 900, so a task due at the current instant must fire.
    advance(599);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel a", "start b"}));
    EXPECT_EQ(SRDelayedStartController::scheduledTask("row-2"), nullptr);
    advance(301);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel a", "start b", "start c"}));
    EXPECT_EQ(SRDelayedStartController::scheduledTask("row-1"), nullptr);
}

TEST_F(DelayedStart, CancelRunsTheCancelActionOnceAndDecliningSchedulesNothing) {
    presenter->answerNextAlert(question, "OK", Date::now() + 60);
    auto task = schedule("a", SRDelayedStartController::defaultTaskIdentifier);
    task->cancel();
    // The second call must add nothing to the list, and the later advance past the fire date must
    // not start the cancelled task.
    task->cancel();
    advance(120);
    EXPECT_EQ(calls, (std::vector<std::string>{"cancel a"}));
    EXPECT_EQ(SRDelayedStartController::scheduledTask(SRDelayedStartController::defaultTaskIdentifier),
              nullptr);

    presenter->answerNextAlert(question, "Cancel");
    EXPECT_EQ(schedule("b", "row-1"), nullptr);
    EXPECT_EQ(SRDelayedStartController::scheduledTask("row-1"), nullptr);
}

} // namespace
