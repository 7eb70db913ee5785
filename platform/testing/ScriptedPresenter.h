#pragma once

#include <AppKit/Presenter.h>
#include <Foundation/Date.h>

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// The person who answers questions in a test. Each scripted answer is used once, by the
// first question whose message text contains its text. A question that nobody scripted
// fails the test with its message text and takes the default button, so nothing waits
// for an answer that cannot come. Every question shown is recorded.
class ScriptedPresenter final : public Presenter {
public:
    struct ShownAlert {
        PresentedAlert alert;
        std::size_t chosenButton = 0;
        // What the alert's accessory held when it was shown.
        std::optional<std::string> shownText;
        std::optional<Date> shownDate;
        // The check box's title and whether it was ticked when answered; none without one.
        std::optional<std::string> suppressionTitle;
        bool suppressionTicked = false;
        std::string chosenTitle() const { return alert.buttons.at(chosenButton).title; }
        bool isSheet() const { return alert.isSheet(); }
        std::vector<std::string> buttonTitles() const;
        // Titles of the buttons marked destructive.
        std::vector<std::string> destructiveButtons() const;
    };

    // Creates a scripted presenter and makes it the application's presenter.
    static std::shared_ptr<ScriptedPresenter> install();

    // A scripted answer: what the person enters in the alert and the button they choose.
    // Asking for an accessory or a check box the alert does not have fails the test.
    struct AlertAnswer {
        std::string messageText;
        std::string buttonTitle;
        std::optional<std::string> enteredText;
        std::optional<Date> enteredDate;
        bool ticksSuppressionButton = false;

        // Also ticks the alert's check box (leaves it as it is when false), e.g.
        // answerNextAlert("Some links were skipped", "Ignore").tickingSuppressionButton().
        AlertAnswer& tickingSuppressionButton(bool tick = true) {
            ticksSuppressionButton = tick;
            return *this;
        }
    };

    // Answers the next question whose message contains `messageText` (empty: any question)
    // with the button titled `buttonTitle`. The answer returned may be added to at once.
    AlertAnswer& answerNextAlert(std::string messageText, std::string buttonTitle);
    // The same, first typing the text into the alert's text field or setting its date
    // picker to the date.
    AlertAnswer& answerNextAlert(std::string messageText, std::string buttonTitle, std::string enteredText);
    AlertAnswer& answerNextAlert(std::string messageText, std::string buttonTitle, Date enteredDate);

    void presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) override;

    // Chooses in the next menu that pops up the item reached through these titles (a
    // submenu's title, then an item of it); an empty path chooses nothing. A menu that
    // nobody scripted fails the test and chooses nothing.
    void chooseInNextMenu(std::vector<std::string> titlePath);
    void dismissNextMenu() { chooseInNextMenu({}); }
    void presentMenu(const PresentedMenu& menu,
                     std::function<void(std::shared_ptr<NSMenuItem>)> choose) override;
    // Every menu that popped up, oldest first.
    const std::vector<PresentedMenu>& shownMenus() const { return _menus; }

    // Notification permission: allowed unless a test sets another answer.
    void answerNotificationAuthorization(bool granted) { _notificationsAllowed = granted; }
    std::size_t notificationAuthorizationRequests() const { return _authorizationRequests; }
    void requestNotificationAuthorization(std::function<void(bool)> answer) override;

    void presentNotification(const PresentedNotification& notification,
                             std::function<void(const std::string&)> respond) override;
    // Every notification shown, oldest first.
    std::vector<PresentedNotification> shownNotifications() const;
    // Clicks an action of the last shown notification with this identifier (the default
    // action: a click on the notification itself), from another thread, as the desktop
    // may. Fails the test when there is no such notification or action.
    void respondToNotification(
        const std::string& identifier,
        const std::string& actionIdentifier = PresentedNotification::defaultActionIdentifier);

    // Window contents shown, oldest first: the window's title and its tree.
    struct ShownWindowContent {
        std::string windowTitle;
        std::string tree;
    };
    void presentWindowContent(const NSWindow& window, const std::function<std::string()>& describe) override;
    const std::vector<ShownWindowContent>& shownWindowContents() const { return _windowContents; }

    // Line inputs: the person types a line (none: ends the input) into the latest one still
    // shown; false when none is.
    std::shared_ptr<void> presentLineInput(const PresentedLineInput& input,
                                           std::function<void(std::optional<std::string>)> line) override;
    bool typeLine(std::optional<std::string> line);
    std::optional<PresentedLineInput> shownLineInput() const;

    const std::vector<ShownAlert>& shownAlerts() const { return _shown; }
    std::vector<std::string> shownMessages() const;
    // Scripted answers that no question has used yet, as "message -> button".
    std::vector<std::string> unusedAnswers() const;

private:
    struct ShownNotification {
        PresentedNotification notification;
        std::function<void(const std::string&)> respond;
    };
    std::deque<AlertAnswer> _answers; // adding one leaves the others where they are
    std::deque<std::vector<std::string>> _menuChoices;
    std::vector<PresentedMenu> _menus;
    std::vector<ShownAlert> _shown;
    std::vector<ShownWindowContent> _windowContents;
    struct LineInput {
        PresentedLineInput input;
        std::function<void(std::optional<std::string>)> line;
    };
    std::vector<std::weak_ptr<LineInput>> _lineInputs;
    std::shared_ptr<LineInput> latestLineInput() const;
    bool _notificationsAllowed = true;
    std::size_t _authorizationRequests = 0;
    mutable std::mutex _notificationsMutex;
    std::vector<ShownNotification> _notifications;
};

} // namespace platform::testing
