#include <AppKit/Presenter.h>

#include <AppKit/NSWindow.h>
#include <AppKit/TerminalFace.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/Log.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <thread>
#include <utility>

namespace platform {

std::size_t PresentedAlert::defaultButtonIndex() const {
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i].keyEquivalent == "\r")
            return i;
    return 0;
}

namespace {

std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string trimmed(const std::string& text) {
    auto begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return {};
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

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
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return line.empty() ? std::nullopt : std::optional(line);
        if (c == '\n')
            return line;
        line.push_back(c);
    }
}

} // namespace

void TerminalPresenter::presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) {
    if (!::isatty(STDIN_FILENO)) {
        auto chosen = alert.defaultButtonIndex();
        NSLog("Question with no one to answer it: \"" + alert.messageText + "\" (" + alert.informativeText +
              ") buttons " + buttonList(alert) + "; taking \"" + alert.buttons[chosen].title + "\"" +
              (alert.suppressionButton ? ", \"" + alert.suppressionButton->title() + "\" as it stands" : ""));
        choose(chosen);
        return;
    }
    _questions.push_back(Question{alert, std::move(choose)});
    if (!_asking)
        askNext();
}

void TerminalPresenter::presentNotification(const PresentedNotification& notification,
                                            std::function<void(const std::string&)>) {
    std::string text = notification.title;
    if (!notification.subtitle.empty())
        text += " - " + notification.subtitle;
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
    if (_asking) {
        std::erase_if(_heldContent, [&](const auto& held) { return held.first == &window; });
        _heldContent.emplace_back(&window, std::move(text));
        return;
    }
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    if (auto input = activeInput())
        promptInput(*input);
}

void TerminalPresenter::askNext() {
    _asking = !_questions.empty();
    if (_asking != _announcedAsking) {
        _announcedAsking = _asking;
        if (_askingObserver)
            _askingObserver(_asking);
    }
    if (!_asking) {
        for (const auto& held : std::exchange(_heldContent, {}))
            std::fputs(held.second.c_str(), stdout);
        std::fflush(stdout);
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
    if (!alert.informativeText.empty())
        text += terminalPrintable(alert.informativeText, true) + "\n";
    auto defaultIndex = alert.defaultButtonIndex();
    for (std::size_t i = 0; i < alert.buttons.size(); ++i)
        text += "  " + std::to_string(i + 1) + ") " + terminalPrintable(alert.buttons[i].title) +
                (i == defaultIndex ? "  (Return)" : "") + "\n";
    text += "Choose 1-" + std::to_string(alert.buttons.size()) + ": ";
    std::fputs(text.c_str(), stdout);
    std::fflush(stdout);
    readAnswer();
}

void TerminalPresenter::readAnswer() {
    if (_reading)
        return;
    _reading = true;
    // The main thread keeps handling events while the person types.
    std::weak_ptr<TerminalPresenter> weak = weak_from_this();
    std::thread([weak] {
        auto line = readLine();
        DispatchQueue::main().async([weak, line] {
            if (auto self = weak.lock()) {
                self->_reading = false;
                self->lineArrived(line);
            }
        });
    }).detach();
}

void TerminalPresenter::lineArrived(std::optional<std::string> line) {
    if (_suppressionChoice) {
        answerSuppression(*std::exchange(_suppressionChoice, std::nullopt), line);
        return;
    }
    if (_asking) {
        answerLine(line);
        return;
    }
    auto input = activeInput();
    if (!input)
        return;
    input->line(line);
    if (!line)
        return;
    if (auto next = activeInput(); next && !_asking) {
        promptInput(*next);
        readAnswer();
    }
}

std::shared_ptr<TerminalPresenter::LineInput> TerminalPresenter::activeInput() const {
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
    auto taker = std::make_shared<LineInput>(LineInput{input, std::move(line)});
    std::erase_if(_inputs, [](const auto& weak) { return weak.expired(); });
    _inputs.push_back(taker);
    if (!_asking) {
        promptInput(*taker);
        readAnswer();
    }
    return taker;
}

void TerminalPresenter::answerLine(std::optional<std::string> line) {
    if (_questions.empty())
        return;
    const auto& alert = _questions.front().alert;
    std::optional<std::size_t> chosen;
    std::string answer = line ? trimmed(*line) : std::string();
    if (answer.empty()) {
        chosen = alert.defaultButtonIndex();
    } else if (std::all_of(answer.begin(), answer.end(), [](unsigned char c) { return std::isdigit(c); })) {
        auto number = answer.size() < 4 ? std::stoul(answer) : 0;
        if (number >= 1 && number <= alert.buttons.size())
            chosen = number - 1;
    } else {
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
    if (alert.suppressionButton) {
        askSuppression(*chosen);
        return;
    }
    auto question = std::move(_questions.front());
    _questions.erase(_questions.begin());
    _asking = false;
    question.choose(*chosen);
    if (!_asking)
        askNext();
}

void TerminalPresenter::askSuppression(std::size_t chosen) {
    const auto& box = _questions.front().alert.suppressionButton;
    bool on = box->state() == NSButton::StateValue::on;
    std::fputs(("[" + std::string(on ? "x" : " ") + "] " + terminalPrintable(box->title()) +
                "? (y/n, Return keeps it): ")
                   .c_str(),
               stdout);
    std::fflush(stdout);
    _suppressionChoice = chosen;
    readAnswer();
}

void TerminalPresenter::answerSuppression(std::size_t chosen, std::optional<std::string> line) {
    if (_questions.empty())
        return;
    auto answer = lowercased(line ? trimmed(*line) : std::string());
    const auto& box = _questions.front().alert.suppressionButton;
    if (answer == "y" || answer == "yes")
        box->setState(NSButton::StateValue::on);
    else if (answer == "n" || answer == "no")
        box->setState(NSButton::StateValue::off);
    else if (!answer.empty()) {
        askSuppression(chosen);
        return;
    }
    auto question = std::move(_questions.front());
    _questions.erase(_questions.begin());
    _asking = false;
    question.choose(chosen);
    if (!_asking)
        askNext();
}

} // namespace platform
