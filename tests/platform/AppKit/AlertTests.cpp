/*
 * Exercises alerts from the question to the returned answer, through three kinds of presenter. A
 * scripted one answers by matching message text and keeps a record of what was shown. A deferred
 * one holds the choosers until the test calls them, which allows answers out of order. The
 * terminal one runs in a forked child on a pseudo-terminal, where the parent reads prompts and
 * types replies, and the child reports its result as an exit code. The application's presenter is
 * shared state, so tests install their own before showing an alert.
 */
#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSDatePicker.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTextField.h>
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

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

using platform::testing::ScriptedPresenter;

namespace {

// Builds a new alert on each call, so one test's changes to the message do not reach another
// alert. The buttons are added in the order Cancel, Quit, Later, and the expected responses below
// rest on that order.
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
        // A new presenter for each button starts with an empty record, which the check for exactly
        // one shown alert relies on.
        auto presenter = ScriptedPresenter::install();
        presenter->answerNextAlert("still some downloads", c.button);
        EXPECT_EQ(quitAlert()->runModal(), c.expected) << c.button;

        ASSERT_EQ(presenter->shownAlerts().size(), 1u);
        const auto& shown = presenter->shownAlerts()[0];
        EXPECT_EQ(shown.alert.informativeText, "The downloads cannot be resumed and will hence be aborted.");
        EXPECT_EQ(shown.buttonTitles(), (std::vector<std::string>{"Cancel", "Quit", "Later"}));
        EXPECT_EQ(shown.destructiveButtons(), (std::vector<std::string>{"Quit"}));
        // The first button added is the default, here Cancel, even though a later one is
        // destructive.
        EXPECT_EQ(shown.alert.defaultButtonIndex(), 0u);
        EXPECT_FALSE(shown.isSheet());
        EXPECT_EQ(shown.chosenTitle(), c.button);
    }
}

TEST(AlertTest, AlertWithoutButtonsHasOK) {
    auto presenter = ScriptedPresenter::install();
    // No button is added below, yet the answer names "OK": the alert supplies that button itself
    // and it answers as the first. The empty text is enough to match the message.
    presenter->answerNextAlert("", "OK");
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText("Done");
    EXPECT_EQ(alert->runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(presenter->shownAlerts()[0].buttonTitles(), (std::vector<std::string>{"OK"}));
}

TEST(AlertTest, AnswersAreMatchedByMessageAndUsedOnce) {
    auto presenter = ScriptedPresenter::install();
    presenter->answerNextAlert("update in progress", "Quit");
    // The answers are queued in the opposite order to the alerts. The first alert shown speaks of
    // downloads, so it takes this second answer and leaves the one for the update unused.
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
    // The macro passes only if the statement inside reports exactly one nonfatal failure
    // containing the text. The assignment still happens, so the response can be checked
    // afterwards.
    EXPECT_NONFATAL_FAILURE(response = quitAlert()->runModal(),
                            "Unexpected alert: \"There are still some downloads in progress.");
    EXPECT_EQ(response, NSAlertFirstButtonReturn);

    // The message matches this time but no button is called "Stay", which is a failure of its own,
    // and the default button answers again.
    presenter->answerNextAlert("downloads", "Stay");
    EXPECT_NONFATAL_FAILURE(response = quitAlert()->runModal(), "has no button \"Stay\"");
    EXPECT_EQ(response, NSAlertFirstButtonReturn);
}

// Puts the sheet 22 below the window's top edge and 5 in from each side. For the 800 by 600 window
// below that gives x 5, y 600 - 22 = 578 and width 800 - 10 = 790.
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
    // The completion waits on the main queue, so the response stays empty until this turn runs.
    NSRunLoop::main().runPending();
    EXPECT_EQ(response, NSAlertSecondButtonReturn);

    const auto& shown = presenter->shownAlerts().at(0);
    EXPECT_TRUE(shown.isSheet());
    EXPECT_EQ(shown.alert.sheetParent, window);
    EXPECT_EQ(shown.alert.sheetRect, NSMakeRect(5, 578, 790, 0));
    // By the time the handler has run, the window has let go of its sheet.
    EXPECT_EQ(window->attachedSheet(), nullptr);
}

// Answers later, when the test says so, as a person at a terminal would.
struct DeferredPresenter : platform::Presenter {
    // One chooser for each alert, in the order presented. Calling one with a button's index
    // answers that alert.
    std::vector<std::function<void(std::size_t)>> pending;
    void presentAlert(const platform::PresentedAlert&, std::function<void(std::size_t)> choose) override {
        pending.push_back(std::move(choose));
    }
};

TEST(AlertTest, ModalAlertsAnsweredOutOfOrderReturnTheirOwnAnswers) {
    auto presenter = std::make_shared<DeferredPresenter>();
    NSApp()->setPresenter(presenter);
    std::vector<std::string> order;
    // This block runs inside the outer alert's modal loop. It queues the answers and then opens
    // the inner alert, whose own loop runs them. The outer alert is answered first but sits lower
    // on the stack, so its runModal cannot return until the inner one has.
    DispatchQueue::main().async([&] {
        DispatchQueue::main().async([&] {
            presenter->pending.at(0)(1); // the outer question is answered first
            // Put off by another turn, so the inner loop has to keep going after the outer answer
            // has come and must not take it for its own.
            DispatchQueue::main().async([&] { presenter->pending.at(1)(2); });
        });
        order.push_back("inner " + std::to_string(quitAlert()->runModal()));
    });
    order.push_back("outer " + std::to_string(quitAlert()->runModal()));
    // Responses count up from 1000 for the first button, so index 2 gives 1002 for the inner alert
    // and index 1 gives 1001 for the outer.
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
    // The third argument is what gets entered in the accessory before the button is chosen.
    presenter->answerNextAlert("new name", "Rename", "Clip: the cut");
    EXPECT_EQ(rename->runModal(), NSAlertFirstButtonReturn);
    EXPECT_EQ(field->stringValue(), "Clip: the cut");
    // The record holds the text as it stood when the alert was shown, before the entry replaced
    // it.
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
    // The picker was shown half an hour after the minimum. The entry lay 60 seconds before the
    // minimum, so the picker ends up at the minimum itself.
    EXPECT_EQ(presenter->shownAlerts().back().shownDate, opened + 1800);
    EXPECT_EQ(picker->dateValue(), opened);

    // Text is scripted for an alert whose accessory is a date picker, and the mismatch is reported
    // as a failure.
    presenter->answerNextAlert("stop live stream", "OK", "tomorrow");
    EXPECT_NONFATAL_FAILURE(stop->runModal(), "has no text field");
}

} // namespace

namespace {

TEST(AlertTest, TheSuppressionCheckBoxIsTickedOnlyWhenTheAnswerSaysSo) {
    // Both values run, because an unticked box must stay off just as surely as a ticked one turns
    // on. The button chosen is the same in both.
    for (bool tick : {false, true}) {
        auto presenter = ScriptedPresenter::install();
        presenter->answerNextAlert("Some links were skipped", "Ignore").tickingSuppressionButton(tick);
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
    // The scripted answer wants a tick, but this alert shows no check box, so the presenter must
    // report it rather than ignore it.
    EXPECT_NONFATAL_FAILURE(
        {
            presenter->answerNextAlert("plain", "OK").tickingSuppressionButton();
            alert->runModal();
        },
        "no check box");

    // An accessory and a check box are answered together.
    auto rename = std::make_shared<NSAlert>();
    rename->setMessageText("Enter new name:");
    auto field = std::make_shared<NSTextField>();
    rename->setAccessoryView(field);
    rename->setShowsSuppressionButton(true);
    presenter->answerNextAlert("new name", "OK", "Clip").tickingSuppressionButton();
    rename->runModal();
    EXPECT_EQ(field->stringValue(), "Clip");
    EXPECT_TRUE(presenter->shownAlerts().back().suppressionTicked);
}

} // namespace

namespace {

// Reads what the child writes to the terminal until `text` appears; false at its end.
bool readUntil(int fd, const std::string& text, std::string& seen) {
    // A prompt may arrive split over several reads, so the search covers everything gathered so
    // far, not just the last piece. Text already in seen from an earlier call therefore matches at
    // once, without reading.
    char buffer[256];
    while (seen.find(text) == std::string::npos) {
        auto n = ::read(fd, buffer, sizeof buffer);
        // Zero is the end of the stream and a negative count an error. On Linux, reading the
        // master after the child has closed its end gives an error, so both count as the end.
        if (n <= 0)
            return false;
        seen.append(buffer, static_cast<std::size_t>(n));
    }
    return true;
}

// Writes as if typed at the child's keyboard. A line needs its "\n", or the terminal does not hand
// it over to the child.
void type(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Runs `child` in a process answered through a terminal presenter on a pseudo-terminal
// whose other end is `master`; the process exits with what `child` returns.
pid_t forkWithTerminal(int& master, const std::function<int()>& child) {
    // Returns twice. In the child, standard input, output and error are the pseudo-terminal; in
    // the parent, master is the other end. A negative result means no child was made, which
    // callers check before reading.
    pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        NSApplication::shared()->setPresenter(std::make_shared<platform::TerminalPresenter>());
        // Leaves at once, without destructors or exit handlers, so the child neither returns into
        // the test that forked it nor goes on to run the remaining tests.
        std::_Exit(child());
    }
    return pid;
}

// The child's exit code, or -1 when it did not exit.
int exitCode(pid_t child, int master) {
    int status = 0;
    // Waits before closing the master, since closing it first would hang up the terminal under a
    // child that is still running.
    auto waited = ::waitpid(child, &status, 0);
    ::close(master);
    // A child killed by a signal has no exit code, and -1 cannot be mistaken for one, as exit
    // codes run from 0 to 255.
    return waited == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(AlertTest, InATerminalTheCheckBoxIsAskedAboutAfterTheButton) {
    int master = -1;
    pid_t child = forkWithTerminal(master, [] {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText("Some links were skipped");
        alert->addButton("Try User-Guided Extraction");
        alert->addButton("Ignore");
        alert->setShowsSuppressionButton(true);
        alert->suppressionButton()->setTitle("Always Open Unsupported Links");
        auto response = alert->runModal();
        bool ticked = alert->suppressionButton()->state() == NSButton::StateValue::on;
        // Packs both results into one exit code: the button's index, plus 10 if the box is ticked.
        // The second button with a tick gives 1 + 10 = 11.
        return static_cast<int>(response - NSAlertFirstButtonReturn) + (ticked ? 10 : 0);
    });
    ASSERT_GE(child, 0);
    std::string seen;
    ASSERT_TRUE(readUntil(master, "Choose 1-2", seen)) << seen;
    type(master, "2\n");
    ASSERT_TRUE(readUntil(master, "[ ] Always Open Unsupported Links?", seen)) << seen;
    type(master, "maybe\ny\n");             // asked again until it is an answer
    EXPECT_EQ(exitCode(child, master), 11); // the second button, ticked
}

TEST(AlertTest, InATerminalTheButtonComesFirstThenTheAccessoryThenTheCheckBox) {
    int master = -1;
    pid_t child = forkWithTerminal(master, [] {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText("Select date when to start:");
        alert->addButton("OK");
        alert->addButton("Cancel");
        auto picker = std::make_shared<NSDatePicker>();
        alert->setAccessoryView(picker);
        alert->setShowsSuppressionButton(true);
        auto response = alert->runModal();
        std::tm local{};
        // A tm counts years from 1900 and months from 0, so these fields mean 2 January 2030,
        // 03:04, the date typed by the parent.
        local.tm_year = 2030 - 1900;
        local.tm_mon = 0;
        local.tm_mday = 2;
        local.tm_hour = 3;
        local.tm_min = 4;
        // A negative value lets mktime work out whether daylight saving applies. The typed date is
        // thus expected to be read as local time.
        local.tm_isdst = -1;
        auto typed = Date::fromTimeIntervalSince1970(static_cast<TimeInterval>(std::mktime(&local)));
        bool ticked = alert->suppressionButton()->state() == NSButton::StateValue::on;
        // Button index, plus 10 for the tick, plus 20 if the picker holds the typed date. Each
        // part can be told from the sum, and 0 + 10 + 20 is the 30 expected below.
        return static_cast<int>(response - NSAlertFirstButtonReturn) + (ticked ? 10 : 0) +
               (picker->dateValue() == typed ? 20 : 0);
    });
    ASSERT_GE(child, 0);
    std::string seen;
    ASSERT_TRUE(readUntil(master, "Choose 1-2", seen)) << seen;
    // Nothing about the date may have been printed yet. The same check for "[ ]" follows the date
    // prompt, and together they pin down the order of the three questions.
    EXPECT_EQ(seen.find("Date,"), std::string::npos) << seen;
    type(master, "1\n");
    ASSERT_TRUE(readUntil(master, "Date, YYYY-MM-DD HH:MM [", seen)) << seen;
    EXPECT_EQ(seen.find("[ ]"), std::string::npos) << seen;
    // Not a date in the asked format, so the question must explain itself and be put again instead
    // of taking it.
    type(master, "tomorrow\n");
    ASSERT_TRUE(readUntil(master, "Please type a date", seen)) << seen;
    type(master, "2030-01-02 03:04\n");
    ASSERT_TRUE(readUntil(master, "[ ] Do not show this message again?", seen)) << seen;
    type(master, "y\n");
    EXPECT_EQ(exitCode(child, master), 30); // the first button, the typed date, ticked
}

struct Chooser : NSObject {
    // Stays 0 if no item is chosen. The items' tags start at 1, so an exit code of 0 would show
    // that the action never ran.
    long chosenTag = 0;
    void choose(const std::shared_ptr<void>& sender) { chosenTag = senderAs<NSMenuItem>(sender)->tag(); }
};

TEST(AlertTest, InATerminalAMenuIsChosenByNumberWithSubmenusItemsCounted) {
    int master = -1;
    pid_t child = forkWithTerminal(master, [] {
        auto chooser = std::make_shared<Chooser>();
        auto item = [&](const std::string& title, long tag) {
            auto made = std::make_shared<NSMenuItem>(title, Selector("choose:", &Chooser::choose), "");
            made->setTarget(chooser);
            made->setTag(tag);
            return made;
        };
        auto more = std::make_shared<NSMenu>("More");
        more->addItem(item("French", 2));
        // The title holds an escape sequence that would change a terminal's window title if it
        // were printed as it is.
        more->addItem(item("German\x1b]0;retitled\x07", 3)); // a track's name, from the site
        auto moreItem = std::make_shared<NSMenuItem>("More");
        moreItem->setSubmenu(more);
        auto menu = std::make_shared<NSMenu>("Subtitles");
        menu->addItem(item("No Subtitles", 1));
        menu->addItem(NSMenuItem::separator());
        menu->addItem(moreItem);
        menu->popUp(nullptr, {}, nullptr);
        // The tag is read straight after popUp, so the choice must have been made and its action
        // sent before popUp returns.
        return static_cast<int>(chooser->chosenTag);
    });
    ASSERT_GE(child, 0);
    std::string seen;
    // Three choices: No Subtitles, French and German. The separator and the item that opens the
    // submenu get no number.
    ASSERT_TRUE(readUntil(master, "Choose 1-3", seen)) << seen;
    EXPECT_EQ(seen.find('\x1b'), std::string::npos) << seen; // no escape reaches the terminal
    // A number outside the range is refused and asked for again, rather than taken as the nearest
    // item or as no choice.
    type(master, "9\n");
    ASSERT_TRUE(readUntil(master, "Please type a number from 1 to 3", seen)) << seen;
    type(master, "3\n");
    EXPECT_EQ(exitCode(child, master), 3); // German, the submenu's second item
}

// One reader serves the line input and the questions: questions put while the input waits
// take the next lines (button, accessory, check box, then the path), and the input gets
// the line after them; the face hears of asking once for both questions.
TEST(AlertTest, InATerminalQuestionsTakeTheNextLinesBeforeALineInput) {
    int master = -1;
    pid_t child = forkWithTerminal(master, [] {
        // The line input, path question and asking observer are used through the terminal
        // presenter's own type, so the base pointer is cast down to it.
        auto presenter =
            std::dynamic_pointer_cast<platform::TerminalPresenter>(NSApplication::shared()->presenter());
        std::vector<bool> asking;
        presenter->setAskingObserver([&](bool now) { asking.push_back(now); });
        std::vector<std::string> lines;
        std::optional<std::size_t> chosen;
        std::optional<std::string> path;
        auto field = std::make_shared<NSTextField>();
        field->setStringValue("old");
        auto box = std::make_shared<NSButton>();
        box->setTitle("Do not show this message again");
        auto input = presenter->presentLineInput(
            {"Search\x1b]0;retitled\x07", "Words"}, [&](const std::optional<std::string>& line) {
                // The input ending gives an empty optional, recorded as "<end>" so that it shows
                // up as a wrong line in the comparison below.
                lines.push_back(line.value_or("<end>"));
                // The last line stops the loop and returns before the questions are queued, so
                // they are put only once, after "ask".
                if (lines.back() == "done") {
                    NSRunLoop::main().stop();
                    return;
                }
                // Put while the input's next read is already waiting for the person.
                DispatchQueue::main().async([&] {
                    platform::PresentedAlert alert;
                    alert.messageText = "Enter new name:";
                    alert.buttons = {{"OK", "\r", false}, {"Cancel", "", false}};
                    alert.accessoryView = field;
                    alert.suppressionButton = box;
                    presenter->presentAlert(alert, [&](std::size_t button) { chosen = button; });
                    presenter->presentPathQuestion({"Save As:", "/tmp/Clip.mp4", nullptr},
                                                   [&](std::optional<std::string> answer) { path = answer; });
                });
            });
        // The limit of 20 seconds keeps a child that never gets its lines from waiting forever.
        // From here on each failed check returns its own number, so the exit code tells the parent
        // which one it was.
        if (NSRunLoop::main().run(Date::fromTimeIntervalSinceNow(20)))
            return 1; // timed out
        // The lines typed in between, "1", "new", "y" and an empty one, must have gone to the
        // questions and not to the input.
        if (lines != std::vector<std::string>{"ask", "done"})
            return 2;
        if (chosen != 0u || field->stringValue() != "new" || box->state() != NSButton::StateValue::on)
            return 3;
        // The parent typed only Return here, which accepts the suggested path.
        if (path != "/tmp/Clip.mp4")
            return 4;
        // One true and one false for two questions: asking did not end between the alert and the
        // path question, and it is over by now.
        if (asking != std::vector<bool>{true, false} || presenter->isAsking())
            return 5;
        return 0;
    });
    ASSERT_GE(child, 0);
    std::string seen;
    ASSERT_TRUE(readUntil(master, "Words: ", seen)) << seen;
    type(master, "ask\n");
    ASSERT_TRUE(readUntil(master, "Choose 1-2", seen)) << seen;
    type(master, "1\n");
    ASSERT_TRUE(readUntil(master, "Text [old]", seen)) << seen;
    type(master, "new\n");
    ASSERT_TRUE(readUntil(master, "[ ] Do not show this message again?", seen)) << seen;
    type(master, "y\n");
    ASSERT_TRUE(readUntil(master, "Path (Return: /tmp/Clip.mp4", seen)) << seen;
    type(master, "\n");
    // A new buffer, because seen already holds "Words: " from the first prompt and readUntil would
    // return at once without waiting for the second.
    std::string after;
    ASSERT_TRUE(readUntil(master, "Words: ", after)) << after; // asked again once they are answered
    type(master, "done\n");
    EXPECT_EQ(exitCode(child, master), 0);
    // The input's title carried an escape sequence too, and it was printed for both prompts, so
    // both buffers are searched.
    EXPECT_EQ((seen + after).find('\x1b'), std::string::npos) << seen << after;
}

} // namespace
