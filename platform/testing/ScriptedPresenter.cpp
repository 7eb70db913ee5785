/*
 * Plays the person at alerts, menus, notifications and line inputs. Alerts and menus are settled
 * inside the present call: the script is looked up and the callback runs before the call returns,
 * so answers must be scripted beforehand. Notifications and line inputs instead keep their
 * callback until the test calls respondToNotification() or typeLine(). Alert answers are matched
 * by message text, while menu choices are taken strictly in order. A mismatch in an alert or menu
 * fails the test but still calls back, so the program can go on.
 */
#include <testing/ScriptedPresenter.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSDatePicker.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace platform::testing {

std::vector<std::string> ScriptedPresenter::ShownAlert::buttonTitles() const {
    std::vector<std::string> titles;
    for (const auto& button : alert.buttons)
        titles.push_back(button.title);
    return titles;
}

std::vector<std::string> ScriptedPresenter::ShownAlert::destructiveButtons() const {
    std::vector<std::string> titles;
    for (const auto& button : alert.buttons)
        if (button.hasDestructiveAction)
            titles.push_back(button.title);
    return titles;
}

std::shared_ptr<ScriptedPresenter> ScriptedPresenter::install() {
    auto presenter = std::make_shared<ScriptedPresenter>();
    NSApplication::shared()->setPresenter(presenter);
    return presenter;
}

ScriptedPresenter::AlertAnswer& ScriptedPresenter::answerNextAlert(std::string messageText,
                                                                   std::string buttonTitle) {
    // Finish filling in the returned answer before an alert is presented: presentAlert() erases
    // from this deque, which can invalidate references to other answers as well as to the used
    // one.
    auto& answer = _answers.emplace_back();
    answer.messageText = std::move(messageText);
    answer.buttonTitle = std::move(buttonTitle);
    return answer;
}

ScriptedPresenter::AlertAnswer& ScriptedPresenter::answerNextAlert(std::string messageText,
                                                                   std::string buttonTitle,
                                                                   std::string enteredText) {
    auto& answer = answerNextAlert(std::move(messageText), std::move(buttonTitle));
    answer.enteredText = std::move(enteredText);
    return answer;
}

ScriptedPresenter::AlertAnswer&
ScriptedPresenter::answerNextAlert(std::string messageText, std::string buttonTitle, Date enteredDate) {
    auto& answer = answerNextAlert(std::move(messageText), std::move(buttonTitle));
    answer.enteredDate = enteredDate;
    return answer;
}

void ScriptedPresenter::presentWindowContent(const NSWindow& window,
                                             const std::function<std::string()>& describe) {
    // The tree is described at once and kept as text, so later changes to the window don't alter
    // the record.
    _windowContents.push_back(ShownWindowContent{window.title(), describe()});
}

std::shared_ptr<void>
ScriptedPresenter::presentLineInput(const PresentedLineInput& input,
                                    std::function<void(std::optional<std::string>)> line) {
    // The returned pointer is the lasting owner, and the list holds only a weak one. The input
    // therefore counts as shown until the caller lets go of its handle.
    auto taker = std::make_shared<LineInput>(LineInput{input, std::move(line)});
    _lineInputs.push_back(taker);
    return taker;
}

std::shared_ptr<ScriptedPresenter::LineInput> ScriptedPresenter::latestLineInput() const {
    // Searches from the newest back. Inputs already released stay in the list as expired entries
    // and fail to lock, so an older input that is still held becomes the latest again.
    for (auto it = _lineInputs.rbegin(); it != _lineInputs.rend(); ++it)
        if (auto input = it->lock())
            return input;
    return nullptr;
}

bool ScriptedPresenter::typeLine(std::optional<std::string> line) {
    auto input = latestLineInput();
    if (!input)
        return false;
    // The local pointer keeps the input and its callback alive through this call, even if the
    // callback releases the caller's handle.
    input->line(std::move(line));
    return true;
}

std::optional<PresentedLineInput> ScriptedPresenter::shownLineInput() const {
    auto input = latestLineInput();
    return input ? std::optional(input->input) : std::nullopt;
}

void ScriptedPresenter::presentAlert(const PresentedAlert& alert, std::function<void(std::size_t)> choose) {
    // This default stands both when no answer matches and when the matching answer names a button
    // the alert lacks.
    std::size_t chosen = alert.defaultButtonIndex();
    ShownAlert shown;
    shown.alert = alert;
    // At most one kind of accessory is expected here; a cast gives null for another kind of view
    // or for no accessory, and the code below tests for that.
    auto field = std::dynamic_pointer_cast<NSTextField>(alert.accessoryView);
    auto picker = std::dynamic_pointer_cast<NSDatePicker>(alert.accessoryView);
    // Read before the scripted entry is applied, so the record holds what the program offered and
    // not what was typed.
    if (field)
        shown.shownText = field->stringValue();
    if (picker)
        shown.shownDate = picker->dateValue();
    // The first match in scripting order wins. With answers for "Delete" and then "Delete all",
    // the alert "Delete all files?" uses the first, so script the narrower text earlier.
    auto scripted = std::find_if(_answers.begin(), _answers.end(), [&](const AlertAnswer& a) {
        return alert.messageText.find(a.messageText) != std::string::npos;
    });
    if (scripted == _answers.end()) {
        ADD_FAILURE() << "Unexpected alert: \"" << alert.messageText << "\"";
    } else {
        const auto& answer = *scripted;
        auto button = std::find_if(alert.buttons.begin(), alert.buttons.end(),
                                   [&](const auto& b) { return b.title == answer.buttonTitle; });
        if (button == alert.buttons.end()) {
            std::string titles;
            for (const auto& b : alert.buttons)
                titles += " \"" + b.title + "\"";
            ADD_FAILURE() << "The alert \"" << alert.messageText << "\" has no button \""
                          << answer.buttonTitle << "\"; its buttons are" << titles;
        } else {
            // The callback takes an index, not a title: with buttons "OK" and "Cancel", choosing
            // "Cancel" gives 1.
            chosen = static_cast<std::size_t>(button - alert.buttons.begin());
        }
        // Entries are made even when the button was not found, and before choose() runs, so the
        // program finds them in the accessory when it handles the choice.
        if (answer.enteredText) {
            if (field)
                field->setStringValue(*answer.enteredText);
            else
                ADD_FAILURE() << "The alert \"" << alert.messageText << "\" has no text field";
        }
        if (answer.enteredDate) {
            if (picker)
                picker->setDateValue(*answer.enteredDate);
            else
                ADD_FAILURE() << "The alert \"" << alert.messageText << "\" has no date picker";
        }
        if (answer.ticksSuppressionButton) {
            if (alert.suppressionButton)
                alert.suppressionButton->setState(NSButton::StateValue::on);
            else
                ADD_FAILURE() << "The alert \"" << alert.messageText << "\" has no check box to tick";
        }
        // The answer is used up even if part of it failed. The reference to it ends here, so
        // nothing below may read it.
        _answers.erase(scripted);
    }
    shown.chosenButton = chosen;
    // Read after the scripted tick, so a box the program had ticked itself and one ticked by the
    // answer both count as ticked.
    if (alert.suppressionButton) {
        shown.suppressionTitle = alert.suppressionButton->title();
        shown.suppressionTicked = alert.suppressionButton->state() == NSButton::StateValue::on;
    }
    // Recorded before the callback, which may present another alert: the list stays in order of
    // showing, and the used answer is already gone.
    _shown.push_back(std::move(shown));
    choose(chosen);
}

void ScriptedPresenter::chooseInNextMenu(std::vector<std::string> titlePath) {
    _menuChoices.push_back(std::move(titlePath));
}

void ScriptedPresenter::presentMenu(const PresentedMenu& menu,
                                    std::function<void(std::shared_ptr<NSMenuItem>)> choose) {
    _menus.push_back(menu);
    if (_menuChoices.empty()) {
        ADD_FAILURE() << "Unexpected menu \"" << menu.menu->title() << "\" with "
                      << menu.menu->numberOfItems() << " items";
        choose(nullptr);
        return;
    }
    // Taken off the queue before the callback, so a menu opened from within it gets the next path.
    auto path = std::move(_menuChoices.front());
    _menuChoices.pop_front();
    std::shared_ptr<NSMenuItem> chosen;
    auto current = menu.menu;
    // Walks one menu level per title. For "Sort", "Name" the first pass finds "Sort" and moves to
    // its submenu, and the second finds "Name" there. An empty path skips the loop and leaves
    // nothing chosen, without a failure.
    for (const auto& title : path) {
        // Reached only when a title remains after an item without a submenu; a last item without
        // one is the normal end.
        if (!current) {
            ADD_FAILURE() << "The menu item before \"" << title << "\" has no submenu";
            chosen = nullptr;
            break;
        }
        // Only items visible with the option key in its present state can be chosen, as for a
        // person looking at the menu.
        auto shown = current->visibleItems(menu.optionHeld);
        auto found = std::find_if(shown.begin(), shown.end(), [&](const auto& item) {
            return !item->isSeparatorItem() && (item->title() == title || item->displayedTitle() == title);
        });
        if (found == shown.end()) {
            std::string titles;
            for (const auto& item : shown)
                titles += " \"" + item->displayedTitle() + "\"";
            ADD_FAILURE() << "The menu shows no item \"" << title << "\"; it shows" << titles;
            chosen = nullptr;
            break;
        }
        chosen = *found;
        current = chosen->submenu();
    }
    if (chosen && !chosen->isEnabled()) {
        ADD_FAILURE() << "The menu item \"" << chosen->displayedTitle() << "\" is disabled";
        chosen = nullptr;
    }
    choose(chosen);
}

void ScriptedPresenter::requestNotificationAuthorization(std::function<void(bool)> answer) {
    ++_authorizationRequests;
    answer(_notificationsAllowed);
}

void ScriptedPresenter::presentNotification(const PresentedNotification& notification,
                                            std::function<void(const std::string&)> respond) {
    // The mutex guards the notification list alone; the alert and menu records are not covered by
    // it.
    std::lock_guard lock(_notificationsMutex);
    _notifications.push_back(ShownNotification{notification, std::move(respond)});
}

std::vector<PresentedNotification> ScriptedPresenter::shownNotifications() const {
    std::lock_guard lock(_notificationsMutex);
    std::vector<PresentedNotification> shown;
    for (const auto& n : _notifications)
        shown.push_back(n.notification);
    return shown;
}

void ScriptedPresenter::respondToNotification(const std::string& identifier,
                                              const std::string& actionIdentifier) {
    // Copied out so that the callback runs with the mutex released. A callback that shows another
    // notification locks the same mutex and would otherwise deadlock.
    std::function<void(const std::string&)> respond;
    {
        std::lock_guard lock(_notificationsMutex);
        // Searched from the newest, so when an identifier was shown twice the later notification
        // gets the response.
        auto found = std::find_if(_notifications.rbegin(), _notifications.rend(),
                                  [&](const auto& n) { return n.notification.identifier == identifier; });
        if (found == _notifications.rend()) {
            ADD_FAILURE() << "No notification \"" << identifier << "\" was shown";
            return;
        }
        const auto& actions = found->notification.actions;
        // The default action is accepted without being listed among the notification's actions.
        if (actionIdentifier != PresentedNotification::defaultActionIdentifier &&
            std::none_of(actions.begin(), actions.end(),
                         [&](const auto& a) { return a.identifier == actionIdentifier; })) {
            ADD_FAILURE() << "The notification \"" << found->notification.title << "\" has no action \""
                          << actionIdentifier << "\"";
            return;
        }
        respond = found->respond;
    }
    // Joining makes the response complete before this returns, so a test can check its effects
    // directly. The callback must not wait for work on the calling thread, which is blocked here.
    // The notification stays listed and can be answered again.
    std::thread([respond, actionIdentifier] { respond(actionIdentifier); }).join();
}

std::vector<std::string> ScriptedPresenter::shownMessages() const {
    std::vector<std::string> messages;
    for (const auto& shown : _shown)
        messages.push_back(shown.alert.messageText);
    return messages;
}

std::vector<std::string> ScriptedPresenter::unusedAnswers() const {
    std::vector<std::string> unused;
    for (const auto& answer : _answers)
        unused.push_back(answer.messageText + " -> " + answer.buttonTitle);
    return unused;
}

} // namespace platform::testing
