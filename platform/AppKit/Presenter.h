#pragma once

#include <AppKit/NSAlert.h>
#include <AppKit/NSGeometry.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSMenu;
class NSMenuItem;
class NSView;
class NSWindow;

namespace platform {

// A menu as it pops up: where, and which item stands under the point.
struct PresentedMenu {
    std::shared_ptr<NSMenu> menu;
    std::shared_ptr<NSMenuItem> positioningItem;
    NSPoint location;
    std::shared_ptr<NSView> view; // none: the point is on the screen
    bool optionHeld = false;      // when it popped up
};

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
    // What the person edits before answering: the presenter writes the entered text into
    // a text field, the entered date into a date picker.
    std::shared_ptr<NSView> accessoryView;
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

// A request for a path, as an open or save panel puts it.
struct PresentedPathQuestion {
    std::string prompt;
    std::string proposal; // what an empty answer takes; empty: an empty answer cancels
    std::shared_ptr<NSWindow> sheetParent;
};

// The person who answers questions. The application asks through
// NSApplication::presenter(); tests install a scripted one.
class Presenter {
public:
    virtual ~Presenter() = default;
    // Shows the question and calls `choose` once, on the main thread, with the index of
    // the chosen button: at once or later.
    virtual void presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) = 0;

    // Shows a popped-up menu and calls `choose` once, on the main thread, with the item
    // the person chose (an item of the menu or of one of its submenus) or none.
    virtual void presentMenu(const PresentedMenu& menu,
                             std::function<void(std::shared_ptr<NSMenuItem>)> choose) {
        (void)menu;
        choose(nullptr);
    }
    // Asks for a path; `answer` is called once, on the main thread, with the typed text or
    // nothing for Cancel. Nobody types here: cancelled and logged.
    virtual void presentPathQuestion(const PresentedPathQuestion& question,
                                     std::function<void(std::optional<std::string>)> answer);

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
// with numbered buttons and reads the choice (Return takes the default button), then the
// accessory's value and the check box's state when the alert has them; with no terminal
// it takes the default button and logs the question. Questions are asked one at a time.
class TerminalPresenter final : public Presenter, public std::enable_shared_from_this<TerminalPresenter> {
public:
    void presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) override;
    // Lists the menu's items, numbered (submenus' indented), and reads a number; Return
    // chooses nothing. With no terminal nothing is chosen and the menu is logged.
    void presentMenu(const PresentedMenu& menu,
                     std::function<void(std::shared_ptr<NSMenuItem>)> choose) override;
    // Reads a line on a terminal; with none, cancels and logs.
    void presentPathQuestion(const PresentedPathQuestion& question,
                             std::function<void(std::optional<std::string>)> answer) override;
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
        // A menu is asked as a question whose buttons are its items.
        std::vector<std::shared_ptr<NSMenuItem>> menuItems;
        std::function<void(std::shared_ptr<NSMenuItem>)> chooseItem;
        std::optional<std::size_t> chosenButton;
        bool accessoryAnswered = false;
        // Set for a path question, whose prompt is the alert's message.
        std::function<void(std::optional<std::string>)> answerPath;
        std::string proposal;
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
    void answerMenu(const std::string& answer);
    // After the button: the accessory's value, then whether the check box is ticked.
    void askAfterButton();
    // Reads the accessory's value; false when the line must be asked again.
    bool answerAccessory(const std::string& answer);
    void askSuppression();
    void answerSuppression(const std::string& answer);
    void finishQuestion();

    std::vector<Question> _questions; // the first is being asked
    bool _reading = false;
    std::vector<std::weak_ptr<LineInput>> _inputs; // the last live one takes the lines
    bool _asking = false;
    bool _announcedAsking = false;
    std::function<void(bool)> _askingObserver;
    // The last content of each window shown while a question was being asked.
    std::vector<std::pair<const NSWindow*, std::string>> _heldContent;
};

} // namespace platform
