#pragma once

#include <AppKit/NSAlert.h>
#include <AppKit/NSGeometry.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSWindow;

namespace platform {

// A question as it is put to the person.
struct PresentedAlert {
    struct Button {
        std::string title;
        std::string keyEquivalent;
        bool hasDestructiveAction = false;
    };

    std::string messageText;
    std::string informativeText;
    NSAlert::Style alertStyle = NSAlert::Style::warning;
    std::vector<Button> buttons; // in order; never empty
    // The alert's check box when it shows one: the presenter sets its state (on for
    // ticked) before it reports the chosen button.
    std::shared_ptr<NSButton> suppressionButton;
    // The window the question is a sheet on, and where on it the sheet hangs (in window
    // coordinates); none for an application-modal question.
    std::shared_ptr<NSWindow> sheetParent;
    std::optional<NSRect> sheetRect;

    bool isSheet() const { return sheetParent != nullptr; }
    // The button that Return chooses: the one whose key equivalent is Return, else the first.
    std::size_t defaultButtonIndex() const;
};

// A delivered user notification as it is shown to the person.
struct PresentedNotification {
    // What a click on the notification itself responds with.
    static inline const std::string defaultActionIdentifier{"UNNotificationDefaultActionIdentifier"};

    struct Action {
        std::string identifier;
        std::string title;
    };

    std::string identifier; // the request's
    std::string title;
    std::string subtitle;
    std::string body;
    std::string categoryIdentifier;
    std::vector<Action> actions; // those of its category, in order
};

// A place where the person types lines while it is shown (a search field, say).
struct PresentedLineInput {
    std::string title;
    std::string prompt;
};

// The person who answers questions. The application asks through
// NSApplication::presenter(); tests install a scripted one.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows the question and calls `choose` once, on the main thread, with the index of
    // the chosen button: at once or later.
    virtual void presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) = 0;

    // Asks whether the application may post notifications; `answer` is called once, on
    // the main thread. Allowed unless a presenter says otherwise.
    virtual void requestNotificationAuthorization(std::function<void(bool granted)> answer) { answer(true); }
    // Shows a delivered notification. `respond` takes the identifier of the action the
    // person chose (or the default action's for a click on the notification) and may be
    // called later, from any thread, or never.
    virtual void presentNotification(const PresentedNotification& notification,
                                     std::function<void(const std::string& actionIdentifier)> respond) {
        (void)notification;
        (void)respond;
    }
    // Shows what a visible window's declarative views hold, as an indented tree of their
    // nodes (`describe` builds it): when the window is shown and after every rebuild.
    virtual void presentWindowContent(const NSWindow& window, const std::function<std::string()>& describe) {
        (void)window;
        (void)describe;
    }
    // Hands the lines the person types to `line`, on the main thread, until the returned
    // token is released; none at the end of input. The latest input takes the lines, and
    // a question being asked takes them before any input. None when nobody can type.
    virtual std::shared_ptr<void> presentLineInput(const PresentedLineInput& input,
                                                   std::function<void(std::optional<std::string>)> line) {
        (void)input;
        (void)line;
        return nullptr;
    }
};

// The production presenter. With a terminal on standard input it prints the question
// with numbered buttons and reads the choice (Return takes the default button); with no
// terminal it takes the default button and logs the question. Questions are asked one
// at a time.
class TerminalPresenter final : public Presenter, public std::enable_shared_from_this<TerminalPresenter> {
public:
    void presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) override;
    // Prints the title and subtitle (logs them with no terminal); nobody can respond.
    void presentNotification(const PresentedNotification& notification,
                             std::function<void(const std::string& actionIdentifier)> respond) override;
    // Prints the window's tree on a terminal, after the question being asked; never logs
    // it, since the views may show links that carry cookies.
    void presentWindowContent(const NSWindow& window, const std::function<std::string()>& describe) override;

    // Whether a question is being asked; `observe` hears when asking begins (before the
    // first question is printed) and when the last one waiting is answered.
    bool isAsking() const { return _announcedAsking; }
    // Prints the prompt and hands on the lines typed while no question is asked.
    std::shared_ptr<void> presentLineInput(const PresentedLineInput& input,
                                           std::function<void(std::optional<std::string>)> line) override;
    void setAskingObserver(std::function<void(bool asking)> observe) { _askingObserver = std::move(observe); }

private:
    struct Question {
        PresentedAlert alert;
        std::function<void(std::size_t)> choose;
    };
    struct LineInput {
        PresentedLineInput input;
        std::function<void(std::optional<std::string>)> line;
    };
    void askNext();
    // Reads one line off the main thread, unless a read is under way, and hands it to
    // lineArrived(); one reader at a time, so that no line goes to the wrong taker.
    void readAnswer();
    void lineArrived(std::optional<std::string> line);
    std::shared_ptr<LineInput> activeInput() const;
    void promptInput(const LineInput& input);
    void answerLine(std::optional<std::string> line);
    // After the button: whether the alert's check box is ticked.
    void askSuppression(std::size_t chosen);
    void answerSuppression(std::size_t chosen, std::optional<std::string> line);

    std::vector<Question> _questions; // the first is being asked
    bool _reading = false;
    std::optional<std::size_t> _suppressionChoice; // the button chosen while its check box is asked
    std::vector<std::weak_ptr<LineInput>> _inputs; // the last live one takes the lines
    bool _asking = false;
    bool _announcedAsking = false;
    std::function<void(bool)> _askingObserver;
    // The last content of each window shown while a question was being asked.
    std::vector<std::pair<const NSWindow*, std::string>> _heldContent;
};

} // namespace platform
