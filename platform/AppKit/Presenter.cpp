/*
 * Prints questions on the terminal and reads the answers line by line, or settles them at once
 * when standard input is no terminal. Alerts, menus and path requests all become entries of one
 * queue; askNext() prints the front entry, a detached thread reads a line, and lineArrived()
 * brings it back on the main queue to answerLine() or to the latest live line input. An alert may
 * take up to three lines: the button, the accessory's value, the check box. An entry leaves the
 * queue before its callback runs, so that the callback may ask something new.
 */
#include <AppKit/Presenter.h>

#include <AppKit/NSDatePicker.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <AppKit/TerminalFace.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <thread>
#include <utility>

namespace platform {

// Callers index `buttons` with the result unchecked, so the list must hold at least one button.
std::size_t PresentedAlert::defaultButtonIndex() const {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].keyEquivalent == "\r")
            return i;
    return 0;
}

namespace {

// Goes byte by byte; the lambda takes an unsigned char because std::tolower is undefined for
// negative values, which plain char can give for non-ASCII text.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// Blank text becomes the empty string, so an answer of spaces counts as a bare Return; " 2\r"
// becomes "2".
std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

// For the log: two buttons come out as "OK", "Cancel", each in its quotes.
std::string buttonList(const PresentedAlert& alert) {
    std::string list;
    for (const auto& button : alert.buttons)
        list += (list.empty() ? "\"" : ", \"") + button.title + "\"";
    return list;
}

// One line of standard input, or nothing at its end.
std::optional<std::string> readLine() {
    std::string line;
    char c;
    for (;;) {
        // One byte at a time without buffering, so that nothing after the newline is taken from
        // the next read.
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        // End of input or an error: an unfinished last line is still handed on, and the following
        // call returns nothing. A bare Return gives an empty string instead, which keeps the two
        // cases apart.
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

// Writes the form that localDate() reads, so the person can copy the shown value and change it.
// Seconds are dropped.
std::string localDateText(Date date) {
    auto seconds = static_cast<std::time_t>(date.timeIntervalSinceReferenceDate +
                                            Date::timeIntervalBetween1970AndReferenceDate);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
}

// A local date and time written as "YYYY-MM-DD HH:MM".
std::optional<Date> localDate(const std::string& text) {
    std::tm local{};
    // Catches a character after the minutes. "2024-05-01 10:30" makes five conversions and passes;
    // "2024-05-01 10:30x" makes six and is refused.
    char rest = 0;
    if (std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d%c", &local.tm_year, &local.tm_mon, &local.tm_mday,
                    &local.tm_hour, &local.tm_min, &rest) != 5)
        return std::nullopt;
    // Checked while the month still counts from 1, before it is turned into the form that mktime
    // expects.
    if (local.tm_mon < 1 || local.tm_mon > 12 || local.tm_mday < 1 || local.tm_mday > 31 ||
        local.tm_hour > 23 || local.tm_min > 59)
        return std::nullopt;
    // Kept because mktime normalises the fields in place: 2024-04-31 comes back as 1 May, whose
    // day 1 differs from the typed 31.
    int day = local.tm_mday;
    // std::tm counts years from 1900 and months from 0.
    local.tm_year -= 1900;
    local.tm_mon -= 1;
    // A negative value lets mktime work out whether daylight saving time holds on that date.
    local.tm_isdst = -1;
    auto seconds = std::mktime(&local);
    if (seconds == -1 || local.tm_mday != day) // 31 April rolls over
        return std::nullopt;
    return Date::fromTimeIntervalSince1970(static_cast<TimeInterval>(seconds));
}

// What the terminal asks for an alert's accessory after its button; none without one.
std::optional<std::string> accessoryPrompt(const std::shared_ptr<NSView>& accessory) {
    // The value already in the view is shown as what Return keeps. A view of another class has no
    // prompt, and askAfterButton() then passes over it.
    if (auto field = std::dynamic_pointer_cast<NSTextField>(accessory))
        return "Text [" + terminalPrintable(field->stringValue()) + "] (Return keeps it): ";
    if (auto picker = std::dynamic_pointer_cast<NSDatePicker>(accessory))
        return "Date, YYYY-MM-DD HH:MM [" + localDateText(picker->dateValue()) + "] (Return keeps it): ";
    return std::nullopt;
}

// The choosable items of a menu and its submenus, as they show, with their labels.
void listMenu(const NSMenu& menu, bool optionHeld, const std::string& indent,
              std::vector<std::shared_ptr<NSMenuItem>>& items, std::vector<std::string>& labels) {
    for (const auto& item : menu.visibleItems(optionHeld)) {
        // Skipping a disabled item here also leaves out its whole submenu.
        if (item->isSeparatorItem() || !item->isEnabled())
            continue;
        std::string mark = item->state() == NSMenuItem::StateValue::on ? "* " : "";
        if (item->submenu()) {
            labels.push_back(indent + mark + item->displayedTitle() + " >");
            // A submenu's own line cannot be chosen. The null entry keeps `items` and `labels` the
            // same length, so that one index serves both.
            items.push_back(nullptr);
            listMenu(*item->submenu(), optionHeld, indent + "    ", items, labels);
            continue;
        }
        labels.push_back(indent + mark + item->displayedTitle());
        items.push_back(item);
    }
}

} // namespace

void TerminalPresenter::presentMenu(const PresentedMenu& menu,
                                    std::function<void(std::shared_ptr<NSMenuItem>)> choose) {
    Question question;
    std::vector<std::string> labels;
    // Listed before the terminal is tested, because the log line needs the labels too.
    listMenu(*menu.menu, menu.optionHeld, "", question.menuItems, labels);
    question.alert.messageText = menu.menu->title().empty() ? std::string("Menu") : menu.menu->title();
    if (!::isatty(STDIN_FILENO)) {
        std::string list;
        for (const auto& label : labels)
            list += (list.empty() ? "\"" : ", \"") + label + "\"";
        NSLog("Menu with no one to choose from it: " + list + "; choosing nothing");
        // Called before presentMenu() returns, so the caller must be ready for an immediate
        // answer.
        choose(nullptr);
        return;
    }
    // Button i carries the label of menuItems[i]; askNext() relies on the two lists matching.
    for (const auto& label : labels)
        question.alert.buttons.push_back({label, "", false});
    question.chooseItem = std::move(choose);
    _questions.push_back(std::move(question));
    // If a question is already being asked, this one waits in the queue until the ones before it
    // are answered.
    if (!_asking)
        askNext();
}

void TerminalPresenter::presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) {
    // With nobody to answer, the default button is reported before this call returns, and the
    // check box and accessory keep the state they have.
    if (!::isatty(STDIN_FILENO)) {
        auto chosen = alert.defaultButtonIndex();
        NSLog("Question with no one to answer it: \"" + alert.messageText + "\" (" + alert.informativeText +
              ") buttons " + buttonList(alert) + "; taking \"" + alert.buttons[chosen].title + "\"" +
              (alert.suppressionButton ? ", \"" + alert.suppressionButton->title() + "\" as it stands" : ""));
        choose(chosen);
        return;
    }
    Question question;
    question.alert = alert;
    question.choose = std::move(choose);
    _questions.push_back(std::move(question));
    if (!_asking)
        askNext();
}

void Presenter::presentPathQuestion(const PresentedPathQuestion& question,
                                    std::function<void(std::optional<std::string>)> answer) {
    NSLog("No path can be chosen here; the panel was cancelled: " + question.prompt);
    answer(std::nullopt);
}

void TerminalPresenter::presentPathQuestion(const PresentedPathQuestion& question,
                                            std::function<void(std::optional<std::string>)> answer) {
    if (!::isatty(STDIN_FILENO))
        return Presenter::presentPathQuestion(question, std::move(answer));
    Question asked;
    // The prompt and window travel in the alert's fields, so askNext() prints the heading in the
    // same way as for an alert. A set `answerPath` is what marks the entry as a path question.
    asked.alert.messageText = question.prompt;
    asked.alert.sheetParent = question.sheetParent;
    asked.answerPath = std::move(answer);
    asked.proposal = question.proposal;
    _questions.push_back(std::move(asked));
    if (!_asking)
        askNext();
}

void TerminalPresenter::presentNotification(const PresentedNotification& notification,
                                            std::function<void(const std::string&)>) {
    std::string text = notification.title;
    if (!notification.subtitle.empty())
        text += " - " + notification.subtitle;
    // Tests standard output rather than input, since a notification is only printed and no line is
    // read for it.
    if (!::isatty(STDOUT_FILENO)) {
        NSLog("Notification: " + text);
        return;
    }
    std::fputs(("\n[Notification] " + terminalPrintable(text) + "\n").c_str(), stdout);
    std::fflush(stdout);
}

void TerminalPresenter::presentWindowContent(const NSWindow& window,
                                             const std::function<std::string()>& describe) {
    if (!::isatty(STDOUT_FILENO))
        return;
    auto text = "\n[" + terminalPrintable(window.title().empty() ? std::string("window") : window.title()) +
                "]\n" + terminalPrintable(describe(), true);
    // Printing now would break into the question, so the text waits for askNext(). Each window has
    // one entry: newer content replaces the older and moves to the end. The window's address
    // serves only as a key and is not followed later.
    if (_asking) {
        std::erase_if(_heldContent, [&](const auto& held) { return held.first == &window; });
        _heldContent.emplace_back(&window, std::move(text));
        return;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    // The printed tree has pushed the input's prompt up, so the prompt is repeated below it.
    if (auto input = activeInput())
        promptInput(*input);
}

void TerminalPresenter::askNext() {
    _asking = !_questions.empty();
    // The observer hears changes only. Between two queued questions `_asking` drops to false and
    // is set again here, but `_announcedAsking` stays true, so nothing is reported.
    if (_asking != _announcedAsking) {
        _announcedAsking = _asking;
        if (_askingObserver)
            _askingObserver(_asking);
    }
    if (!_asking) {
        // The list is emptied before it is printed, so each held text appears once.
        for (const auto& held : std::exchange(_heldContent, {}))
            std::fputs(held.second.c_str(), stdout);
        std::fflush(stdout);
        // Questions had taken over the lines; with none left, the latest input shows its prompt
        // again and gets the next line.
        if (auto input = activeInput()) {
            promptInput(*input);
            readAnswer();
        }
        return;
    }
    const auto& alert = _questions.front().alert;
    std::string text = "\n";
    if (alert.sheetParent)
        text += "[" +
                terminalPrintable(alert.sheetParent->title().empty() ? std::string("window")
                                                                     : alert.sheetParent->title()) +
                "] ";
    text += terminalPrintable(alert.messageText, true) + "\n";
    // A path question has no buttons: the prompt ends the same line, and the wording depends on
    // whether there is a proposal for Return to take.
    if (_questions.front().answerPath) {
        const auto& proposal = terminalPrintable(_questions.front().proposal);
        text +=
            proposal.empty() ? "Path (Return cancels): " : "Path (Return: " + proposal + "; \"-\" cancels): ";
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        readAnswer();
        return;
    }
    if (!alert.informativeText.empty())
        text += terminalPrintable(alert.informativeText, true) + "\n";
    const auto& question = _questions.front();
    // Only entries with an item get a number. For New, Recent > and a.txt inside it, the lines are
    // "1) New", "Recent >" and "2) a.txt"; answerMenu() must count in the same way.
    if (question.chooseItem) {
        std::size_t number = 0;
        for (std::size_t i = 0; i < alert.buttons.size(); ++i)
            text += question.menuItems[i] ? "  " + std::to_string(++number) + ") " +
                                                terminalPrintable(alert.buttons[i].title) + "\n"
                                          : "      " + terminalPrintable(alert.buttons[i].title) + "\n";
        text += "Choose 1-" + std::to_string(number) + " (Return: none): ";
    } else {
        // Here every button counts, so the number shown is its index plus 1, and the default one
        // is marked as what Return takes.
        auto defaultIndex = alert.defaultButtonIndex();
        for (std::size_t i = 0; i < alert.buttons.size(); ++i)
            text += "  " + std::to_string(i + 1) + ") " + terminalPrintable(alert.buttons[i].title) +
                    (i == defaultIndex ? "  (Return)" : "") + "\n";
        text += "Choose 1-" + std::to_string(alert.buttons.size()) + ": ";
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    readAnswer();
}

void TerminalPresenter::readAnswer() {
    // A read already under way will serve whoever is entitled to the line when it arrives, so a
    // second reader is not needed.
    if (_reading)
        return;
    _reading = true;
    // The main thread keeps handling events while the person types.
    std::weak_ptr<TerminalPresenter> weak = weak_from_this();
    // The thread may block in read() for a long time, so it holds only a weak reference and does
    // not keep the presenter alive.
    std::thread([weak] {
        auto line = readLine();
        DispatchQueue::main().async([weak, line] {
            if (auto self = weak.lock()) {
                // Cleared before the line is handled, because handling it often starts the next
                // read, which would otherwise be refused.
                self->_reading = false;
                self->lineArrived(line);
            }
        });
    }).detach();
}

void TerminalPresenter::lineArrived(std::optional<std::string> line) {
    // Decided when the line arrives, not when the read began: a question asked in the meantime
    // takes a line that an input was waiting for.
    if (_asking) {
        answerLine(line);
        return;
    }
    auto input = activeInput();
    if (!input)
        return;
    // `input` is a strong reference, so the entry outlives its callback even if that callback
    // releases the token.
    input->line(line);
    // At the end of input another read would return at once, again and again, so reading stops
    // here.
    if (!line)
        return;
    // Looked up again because the callback may have released its input, added another or asked a
    // question; a question has already printed its own prompt.
    if (auto next = activeInput(); next && !_asking) {
        promptInput(*next);
        readAnswer();
    }
}

std::shared_ptr<TerminalPresenter::LineInput> TerminalPresenter::activeInput() const {
    // Searched from the back: with A then B added, B takes the lines until its token is released,
    // then A does again.
    for (auto it = _inputs.rbegin(); it != _inputs.rend(); ++it)
        if (auto input = it->lock())
            return input;
    return nullptr;
}

void TerminalPresenter::promptInput(const LineInput& input) {
    std::fputs(
        ("\n[" + terminalPrintable(input.input.title) + "] " + terminalPrintable(input.input.prompt) + ": ")
            .c_str(),
        stdout);
    std::fflush(stdout);
}

std::shared_ptr<void>
TerminalPresenter::presentLineInput(const PresentedLineInput& input,
                                    std::function<void(std::optional<std::string>)> line) {
    if (!::isatty(STDIN_FILENO))
        return nullptr;
    // The returned token is the only lasting strong reference; `_inputs` holds a weak one, so
    // dropping the token is all it takes to end the input.
    auto taker = std::make_shared<LineInput>(LineInput{input, std::move(line)});
    std::erase_if(_inputs, [](const auto& weak) { return weak.expired(); });
    _inputs.push_back(taker);
    // During a question the prompt is put off; askNext() prints it once the queue is empty.
    if (!_asking) {
        promptInput(*taker);
        readAnswer();
    }
    return taker;
}

// Sends the line to the stage the front question has reached: path, menu, accessory, check box or,
// when none of these applies, the choice of a button.
void TerminalPresenter::answerLine(std::optional<std::string> line) {
    if (_questions.empty())
        return;
    const auto& alert = _questions.front().alert;
    std::optional<std::size_t> chosen;
    // The end of input counts as an empty answer, so an alert takes its default button instead of
    // asking forever.
    std::string answer = line ? trimmed(*line) : std::string();
    if (_questions.front().answerPath) {
        // Taken out before the callback, which may add to `_questions` and so move its elements.
        auto question = std::move(_questions.front());
        _questions.erase(_questions.begin());
        _asking = false;
        std::optional<std::string> path;
        // With the proposal "/tmp/a", Return gives "/tmp/a" and "-" gives nothing. With an empty
        // proposal Return gives an empty path, which is turned into nothing below. The end of
        // input cancels in either case.
        if (line && answer != "-")
            path = answer.empty() ? question.proposal : answer;
        if (path && path->empty())
            path.reset();
        question.answerPath(path);
        if (!_asking)
            askNext();
        return;
    }
    if (_questions.front().chooseItem) {
        answerMenu(answer);
        return;
    }
    if (_questions.front().chosenButton) {
        // The accessory gets the line untrimmed, so that spaces typed for a text field are kept.
        if (!_questions.front().accessoryAnswered) {
            if (answerAccessory(line ? *line : std::string())) {
                _questions.front().accessoryAnswered = true;
                askAfterButton();
            } else {
                // `accessoryAnswered` stays false, so the next line is again read as the date.
                std::fputs("Please type a date as YYYY-MM-DD HH:MM: ", stdout);
                std::fflush(stdout);
                readAnswer();
            }
            return;
        }
        answerSuppression(answer);
        return;
    }
    if (answer.empty()) {
        chosen = alert.defaultButtonIndex();
    } else if (std::all_of(answer.begin(), answer.end(), [](unsigned char c) { return std::isdigit(c); })) {
        // At most three digits are converted, which keeps std::stoul from overflowing. Longer
        // numbers become 0, which is out of range and leads to the repeated prompt.
        auto number = answer.size() < 4 ? std::stoul(answer) : 0;
        if (number >= 1 && number <= alert.buttons.size())
            chosen = number - 1;
    } else {
        // A title may be typed in place of the number, in upper or lower case; if several buttons
        // share it, the last one is taken.
        for (std::size_t i = 0; i < alert.buttons.size(); ++i)
            if (lowercased(alert.buttons[i].title) == lowercased(answer))
                chosen = i;
    }
    if (!chosen) {
        std::fputs(("Please type a number from 1 to " + std::to_string(alert.buttons.size()) + ": ").c_str(),
                   stdout);
        std::fflush(stdout);
        readAnswer();
        return;
    }
    // Only remembered for now: the choice is reported by finishQuestion(), after the accessory and
    // the check box have their values.
    _questions.front().chosenButton = chosen;
    askAfterButton();
}

// Runs once after the button and again after an accessory's value, going on to the next thing
// still unanswered.
void TerminalPresenter::askAfterButton() {
    auto& question = _questions.front();
    if (!question.accessoryAnswered) {
        if (auto prompt = accessoryPrompt(question.alert.accessoryView)) {
            std::fputs(prompt->c_str(), stdout);
            std::fflush(stdout);
            readAnswer();
            return;
        }
        // Without an accessory to ask about, this must still be set, or answerLine() would treat
        // the check box's answer as the accessory's value.
        question.accessoryAnswered = true;
    }
    if (question.alert.suppressionButton) {
        askSuppression();
        return;
    }
    finishQuestion();
}

void TerminalPresenter::askSuppression() {
    const auto& box = _questions.front().alert.suppressionButton;
    bool on = box->state() == NSButton::StateValue::on;
    std::fputs(("[" + std::string(on ? "x" : " ") + "] " + terminalPrintable(box->title()) +
                "? (y/n, Return keeps it): ")
                   .c_str(),
               stdout);
    std::fflush(stdout);
    readAnswer();
}

// An empty reply keeps the state as it is, and anything other than y, yes, n or no shows the
// prompt again.
void TerminalPresenter::answerSuppression(const std::string& answer) {
    auto reply = lowercased(answer);
    const auto& box = _questions.front().alert.suppressionButton;
    if (reply == "y" || reply == "yes")
        box->setState(NSButton::StateValue::on);
    else if (reply == "n" || reply == "no")
        box->setState(NSButton::StateValue::off);
    else if (!reply.empty()) {
        askSuppression();
        return;
    }
    finishQuestion();
}

void TerminalPresenter::finishQuestion() {
    auto question = std::move(_questions.front());
    _questions.erase(_questions.begin());
    // Lets a question asked from inside the callback start at once. If that happens `_asking` is
    // true again afterwards, and askNext() must not print it a second time.
    _asking = false;
    question.choose(*question.chosenButton);
    if (!_asking)
        askNext();
}

bool TerminalPresenter::answerAccessory(const std::string& answer) {
    const auto& accessory = _questions.front().alert.accessoryView;
    if (auto field = std::dynamic_pointer_cast<NSTextField>(accessory)) {
        // An empty line keeps the field's text, so the field cannot be cleared from here.
        if (!answer.empty())
            field->setStringValue(answer);
        return true;
    }
    auto picker = std::dynamic_pointer_cast<NSDatePicker>(accessory);
    // A blank line keeps the picker's date. The end of input arrives as an empty line too, so it
    // cannot lead to endless asking.
    if (!picker || trimmed(answer).empty())
        return true;
    auto date = localDate(trimmed(answer));
    if (date)
        picker->setDateValue(*date);
    return date.has_value();
}

void TerminalPresenter::answerMenu(const std::string& answer) {
    // Rebuilds the numbering that askNext() printed by leaving out the null entries of submenu
    // lines.
    auto& items = _questions.front().menuItems;
    std::vector<std::shared_ptr<NSMenuItem>> numbered;
    for (const auto& item : items)
        if (item)
            numbered.push_back(item);
    std::shared_ptr<NSMenuItem> chosen;
    // An empty answer, which is also what the end of input gives, leaves `chosen` null and so
    // reports that nothing was chosen.
    if (!answer.empty()) {
        bool isNumber = answer.size() < 4 && std::all_of(answer.begin(), answer.end(),
                                                         [](unsigned char c) { return std::isdigit(c); });
        auto number = isNumber ? std::stoul(answer) : 0;
        // Words and numbers of four or more digits were turned into 0 above, so this one test
        // refuses them as well. In a menu without choosable items every number is refused and only
        // Return ends the question.
        if (number < 1 || number > numbered.size()) {
            std::fputs(("Please type a number from 1 to " + std::to_string(numbered.size()) + ": ").c_str(),
                       stdout);
            std::fflush(stdout);
            readAnswer();
            return;
        }
        chosen = numbered[number - 1];
    }
    // Removed before the callback, as in finishQuestion(), so that the callback can present
    // another question.
    auto question = std::move(_questions.front());
    _questions.erase(_questions.begin());
    _asking = false;
    question.chooseItem(chosen);
    if (!_asking)
        askNext();
}

} // namespace platform
