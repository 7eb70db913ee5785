#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/RunLoop.h>

#include <testing/ScriptedPresenter.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>

using platform::testing::ScriptedPresenter;

namespace {

std::shared_ptr<NSAlert> quitAlert() {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText("There are still some downloads in progress. Do you really want to quit?");
    alert->setInformativeText("The downloads cannot be resumed and will hence be aborted.");
    alert->addButton("Cancel");
    alert->addButton("Quit");
    alert->addButton("Later");
    alert->buttons()[1]->setHasDestructiveAction(true);
    return alert;
}

TEST(AlertTest, ButtonsAnswerInTheOrderAdded) {
    struct Case {
        const char* button;
        NSModalResponse expected;
    };
    for (auto c : {Case{"Cancel", NSAlertFirstButtonReturn}, Case{"Quit", NSAlertSecondButtonReturn},
                   Case{"Later", NSAlertThirdButtonReturn}}) {
        auto presenter = ScriptedPresenter::install();
        presenter->answerNextAlert("still some downloads", c.button);
        EXPECT_EQ(quitAlert()->runModal(), c.expected) << c.button;

        ASSERT_EQ(presenter->shownAlerts().size(), 1u);
        const auto& shown = presenter->shownAlerts()[0];
        EXPECT_EQ(shown.alert.informativeText, "The downloads cannot be resumed and will hence be aborted.");
        EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"Cancel", "Quit", "Later"}));
        EXPECT_EQ(shown.destructiveButtons(), (std::vector<std::string>{"Quit"}));
        EXPECT_EQ(shown.alert.defaultButtonIndex(), 0u);
        EXPECT_FALSE(shown.isSheet());
        EXPECT_EQ(shown.chosenTitle(), c.button);
    }
}

TEST(AlertTest, AlertWithoutButtonsHasOK) {
    auto presenter = ScriptedPresenter::install();
    presenter->answerNextAlert("", "OK");
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText("Done");
    EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"OK"}));
}

TEST(AlertTest, AnswersAreMatchedByMessageAndUsedOnce) {
    auto presenter = ScriptedPresenter::install();
    presenter->answerNextAlert("update in progress", "Quit");
    presenter->answerNextAlert("downloads in progress", "Quit");
    auto update = quitAlert();
    update->setMessageText("There is an update in progress. Do you really want to quit?");
    EXPECT_EQ(quitAlert()->runModal(), NSAlertSecondButtonReturn);
    EXPECT_EQ(presenter->unusedAnswers(), (std::vector<std::string>{"update in progress -> Quit"}));
    EXPECT_EQ(update->runModal(), NSAlertSecondButtonReturn);
    EXPECT_TRUE(presenter->unusedAnswers().empty());
}

TEST(AlertTest, UnexpectedAlertFailsWithItsMessageAndTakesTheDefault) {
    auto presenter = ScriptedPresenter::install();
    NSModalResponse response = 0;
    EXPECT_NONFATAL_FAILURE(response = quitAlert()->runModal(),
                            "Unexpected alert: \"There are still some downloads in progress.");
    EXPECT_EQ(response, NSAlertFirstButtonReturn);

    presenter->answerNextAlert("downloads", "Stay");
    EXPECT_NONFATAL_FAILURE(response = quitAlert()->runModal(), "has no button \"Stay\"");
    EXPECT_EQ(response, NSAlertFirstButtonReturn);
}

struct SheetPositioningDelegate : NSWindowDelegate {
    NSRect windowWillPositionSheet(NSWindow& window, NSWindow&, NSRect) override {
        return NSMakeRect(5, window.frame().height() - 22, window.frame().width() - 10, 0);
    }
};

TEST(AlertTest, SheetCompletionRunsLaterOnTheMainQueue) {
    auto presenter = ScriptedPresenter::install();
    presenter->answerNextAlert("still some downloads", "Quit");
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
    auto delegate = std::make_shared<SheetPositioningDelegate>();
    window->setDelegate(delegate);

    std::optional<NSModalResponse> response;
    quitAlert()->beginSheetModal(window, [&](NSModalResponse r) { response = r; });
    EXPECT_FALSE(response) << "the handler must not run inside beginSheetModal";
    NSRunLoop::main().runPending();
    EXPECT_EQ(response, NSAlertSecondButtonReturn);

    const auto& shown = presenter->shownAlerts().at(0);
    EXPECT_TRUE(shown.isSheet());
    EXPECT_EQ(shown.alert.sheetParent, window);
    EXPECT_EQ(shown.alert.sheetRect, NSMakeRect(5, 578, 790, 0));
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

// Answers later, when the test says so, as a person at a terminal would.
struct DeferredPresenter : platform::Presenter {
    std::vector<std::function<void(std::size_t)>> pending;
    void presentAlert(const platform::PresentedAlert&, std::function<void(std::size_t)> choose) override {
        pending.push_back(std::move(choose));
    }
};

TEST(AlertTest, ModalAlertsAnsweredOutOfOrderReturnTheirOwnAnswers) {
    auto presenter = std::make_shared<DeferredPresenter>();
    NSApp()->setPresenter(presenter);
    std::vector<std::string> order;
    DispatchQueue::main().async([&] {
        DispatchQueue::main().async([&] {
            presenter->pending.at(0)(1); // the outer question is answered first
            DispatchQueue::main().async([&] { presenter->pending.at(1)(2); });
        });
        order.push_back("inner " + std::to_string(quitAlert()->runModal()));
    });
    order.push_back("outer " + std::to_string(quitAlert()->runModal()));
    EXPECT_EQ(order, (std::vector<std::string>{"inner 1002", "outer 1001"}));
}

} // namespace

namespace {

TEST(AlertTest, TheSuppressionCheckBoxIsTickedOnlyWhenTheAnswerSaysSo) {
    for (bool tick : {false, true}) {
        auto presenter = ScriptedPresenter::install();
        presenter->answerNextAlert("Some links were skipped", "Ignore", tick);
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText("Some links were skipped");
        alert->addButton("Try");
        alert->addButton("Ignore");
        alert->setShowsSuppressionButton(true);
        alert->suppressionButton()->setTitle("Always Open Unsupported Links");
        EXPECT_EQ(alert->runModal(), NSAlertSecondButtonReturn);
        EXPECT_EQ(alert->suppressionButton()->state() == NSButton::StateValue::on, tick);
        ASSERT_EQ(presenter->shownAlerts().size(), 1u);
        EXPECT_EQ(presenter->shownAlerts()[0].suppressionTitle, "Always Open Unsupported Links");
        EXPECT_EQ(presenter->shownAlerts()[0].suppressionTicked, tick);
    }
    // An alert that does not show the check box does not hand it to the presenter.
    auto presenter = ScriptedPresenter::install();
    presenter->answerNextAlert("plain", "OK");
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText("plain");
    (void)alert->suppressionButton();
    alert->runModal();
    EXPECT_FALSE(presenter->shownAlerts().at(0).suppressionTitle);
    EXPECT_NONFATAL_FAILURE(
        {
            presenter->answerNextAlert("plain", "OK", true);
            alert->runModal();
        },
        "no check box");
}

} // namespace

namespace {

// Reads what the child writes to the terminal until `text` appears; false at its end.
bool readUntil(int fd, const std::string& text, std::string& seen) {
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

TEST(AlertTest, InATerminalTheCheckBoxIsAskedAboutAfterTheButton) {
    int master = -1;
    pid_t child = ::forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(child, 0);
    if (child == 0) {
        NSApplication::shared()->setPresenter(std::make_shared<platform::TerminalPresenter>());
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText("Some links were skipped");
        alert->addButton("Try User-Guided Extraction");
        alert->addButton("Ignore");
        alert->setShowsSuppressionButton(true);
        alert->suppressionButton()->setTitle("Always Open Unsupported Links");
        auto response = alert->runModal();
        bool ticked = alert->suppressionButton()->state() == NSButton::StateValue::on;
        std::_Exit(static_cast<int>(response - NSAlertFirstButtonReturn) + (ticked ? 10 : 0));
    }
    std::string seen;
    ASSERT_TRUE(readUntil(master, "Choose 1-2", seen)) << seen;
    ASSERT_EQ(::write(master, "2\n", 2), 2);
    ASSERT_TRUE(readUntil(master, "[ ] Always Open Unsupported Links?", seen)) << seen;
    ASSERT_EQ(::write(master, "maybe\ny\n", 8), 8); // asked again until it is an answer
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 11); // the second button, ticked
}

} // namespace
