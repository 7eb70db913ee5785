#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSDatePicker.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/RunLoop.h>

#include <testing/ScriptedPresenter.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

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

TEST(AlertTest, AnAccessoryComesBackHoldingWhatWasEntered) {
    auto presenter = ScriptedPresenter::install();
    auto rename = std::make_shared<NSAlert>();
    rename->setMessageText("Enter new name:");
    rename->addButton("Rename");
    rename->addButton("Cancel");
    auto field = std::make_shared<NSTextField>();
    field->setStringValue("Clip");
    rename->setAccessoryView(field);
    presenter->answerNextAlert("new name", "Rename", "Clip: the cut");
    EXPECT_EQ(rename->runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(field->stringValue(), "Clip: the cut");
    EXPECT_EQ(presenter->shownAlerts().back().shownText, "Clip");

    auto stop = std::make_shared<NSAlert>();
    stop->setMessageText("Select date when to stop live stream recording:");
    auto picker = std::make_shared<NSDatePicker>();
    auto opened = Date::fromTimeIntervalSince1970(1'800'000'000);
    picker->setMinDate(opened);
    picker->setDateValue(opened + 1800);
    stop->setAccessoryView(picker);
    presenter->answerNextAlert("stop live stream", "OK", opened - 60); // before the minimum: clamped
    stop->runModal();
    EXPECT_EQ(presenter->shownAlerts().back().shownDate, opened + 1800);
    EXPECT_EQ(picker->dateValue(), opened);

    presenter->answerNextAlert("stop live stream", "OK", "tomorrow");
    EXPECT_NONFATAL_FAILURE(stop->runModal(), "has no text field");
}

} // namespace
