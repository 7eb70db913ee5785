/*
 * Keeps the permission, the categories and the delivered notifications behind one mutex, and does
 * its work with the presenter on the main queue. A request added with permission goes to deliver,
 * which records it and asks the delegate whether to show it; present hands it to the presenter,
 * whose callback returns through respond to the delegate. The mutex is released before the
 * presenter or the delegate is called, so both may call back into the centre without a deadlock.
 */
#include <UserNotifications/UNUserNotificationCenter.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <algorithm>

const std::string UNNotificationDefaultActionIdentifier =
    platform::PresentedNotification::defaultActionIdentifier;
const std::string UNNotificationDismissActionIdentifier = "UNNotificationDismissActionIdentifier";

namespace {

NSError notAllowedError() {
    return NSError(UNUserNotificationCenter::errorDomain, UNUserNotificationCenter::notificationsNotAllowed,
                   "Notifications are not allowed for this application");
}

} // namespace

// The centre is allocated once and not deleted, so callbacks that still run while the process
// exits find it alive. It has to be owned by a shared_ptr, because other methods call
// shared_from_this.
const std::shared_ptr<UNUserNotificationCenter>& UNUserNotificationCenter::current() {
    static const auto& center = *new auto(std::make_shared<UNUserNotificationCenter>());
    return center;
}

void UNUserNotificationCenter::requestAuthorization(
    UNAuthorizationOptions, std::function<void(bool, std::optional<NSError>)> completionHandler) {
    // Calling answer only queues the handler, so it may be called below with the mutex held even
    // if the handler itself uses the centre. An empty handler is skipped.
    auto answer = [handler = std::move(completionHandler)](bool granted) {
        if (handler)
            DispatchQueue::global().async([handler, granted] { handler(granted, std::nullopt); });
    };
    {
        std::lock_guard lock(_mutex);
        if (_status != UNAuthorizationStatus::notDetermined) {
            answer(_status == UNAuthorizationStatus::authorized);
            return;
        }
        _waitingForAuthorization.push_back(std::move(answer));
        // While a question is open, further callers only join the waiting list, and its one answer
        // serves them all.
        if (_asking)
            return;
        _asking = true;
    }
    auto self = shared_from_this();
    DispatchQueue::main().async([self] {
        NSApplication::shared()->presenter()->requestNotificationAuthorization([self](bool granted) {
            // The status is set and the list swapped out in one locked step. A request that comes
            // later is thus answered from the status and can't end up in a list that has already
            // been served.
            std::vector<std::function<void(bool)>> waiting;
            {
                std::lock_guard lock(self->_mutex);
                self->_status = granted ? UNAuthorizationStatus::authorized : UNAuthorizationStatus::denied;
                self->_asking = false;
                waiting.swap(self->_waitingForAuthorization);
            }
            for (auto& answer : waiting)
                answer(granted);
        });
    });
}

UNAuthorizationStatus UNUserNotificationCenter::authorizationStatus() const {
    std::lock_guard lock(_mutex);
    return _status;
}

void UNUserNotificationCenter::setNotificationCategories(
    const std::vector<UNNotificationCategory>& categories) {
    std::vector<UNNotificationCategory> set;
    for (const auto& category : categories) {
        // A duplicate keeps the place of the first and the content of the last: A1, B, A2 gives
        // A2, B.
        auto same = std::find_if(set.begin(), set.end(),
                                 [&](const auto& c) { return c.identifier == category.identifier; });
        if (same != set.end())
            *same = category;
        else
            set.push_back(category);
    }
    std::lock_guard lock(_mutex);
    _categories = std::move(set);
}

std::vector<UNNotificationCategory> UNUserNotificationCenter::notificationCategories() const {
    std::lock_guard lock(_mutex);
    return _categories;
}

std::shared_ptr<UNUserNotificationCenterDelegate> UNUserNotificationCenter::delegate() const {
    std::lock_guard lock(_mutex);
    // Gives null once the delegate has been destroyed, which deliver and respond treat like no
    // delegate at all.
    return _delegate.lock();
}

void UNUserNotificationCenter::setDelegate(
    const std::shared_ptr<UNUserNotificationCenterDelegate>& delegate) {
    std::lock_guard lock(_mutex);
    _delegate = delegate;
}

void UNUserNotificationCenter::add(const UNNotificationRequest& request,
                                   std::function<void(std::optional<NSError>)> completionHandler) {
    bool allowed;
    {
        std::lock_guard lock(_mutex);
        // The permission is read once, so the delivery and the handler's answer agree even if it
        // changes in between. A status of notDetermined counts as not allowed.
        allowed = _status == UNAuthorizationStatus::authorized;
    }
    if (allowed) {
        auto self = shared_from_this();
        DispatchQueue::main().async([self, request] { self->deliver(request); });
    }
    if (completionHandler)
        DispatchQueue::global().async([handler = std::move(completionHandler), allowed] {
            handler(allowed ? std::nullopt : std::optional(notAllowedError()));
        });
}

void UNUserNotificationCenter::deliver(const UNNotificationRequest& request) {
    platform::assertMainThread();
    UNNotification notification{request, Date::now()};
    {
        std::lock_guard lock(_mutex);
        // Erasing and appending under one lock keeps identifiers unique and the list oldest first;
        // a replaced notification moves to the end.
        std::erase_if(_delivered, [&](const auto& n) { return n.request.identifier == request.identifier; });
        _delivered.push_back(notification);
    }
    auto delegate = this->delegate();
    if (!delegate) {
        // Unasked, the desktop keeps quiet about the application it is showing.
        if (!NSApplication::shared()->isActive())
            present(notification);
        return;
    }
    // The delegate may keep the handler and answer late on another thread, so the handler doesn't
    // keep the centre alive and returns to the main queue before presenting.
    std::weak_ptr<UNUserNotificationCenter> weak = weak_from_this();
    delegate->userNotificationCenterWillPresent(
        *this, notification, [weak, notification](UNNotificationPresentationOptions options) {
            constexpr auto shown = UNNotificationPresentationOptionBanner |
                                   UNNotificationPresentationOptionAlert |
                                   UNNotificationPresentationOptionList;
            // The mask is 16 | 4 | 8 = 28. Badge and sound alone give 1 | 2 = 3, which shares no
            // bit with it, so nothing is presented though the notification stays in the delivered
            // list.
            if (!(options & shown))
                return;
            DispatchQueue::main().async([weak, notification] {
                if (auto self = weak.lock())
                    self->present(notification);
            });
        });
}

void UNUserNotificationCenter::present(const UNNotification& notification) {
    const auto& content = notification.request.content;
    platform::PresentedNotification presented;
    presented.identifier = notification.request.identifier;
    presented.title = content.title;
    presented.subtitle = content.subtitle;
    presented.body = content.body;
    presented.categoryIdentifier = content.categoryIdentifier;
    // The category is looked up when the notification is presented, not when it is added; an
    // identifier that matches none gives a notification without buttons.
    for (const auto& category : notificationCategories())
        if (category.identifier == content.categoryIdentifier)
            for (const auto& action : category.actions)
                presented.actions.push_back({action.identifier, action.title});
    std::weak_ptr<UNUserNotificationCenter> weak = weak_from_this();
    NSApplication::shared()->presenter()->presentNotification(
        presented, [weak, notification](const std::string& actionIdentifier) {
            if (auto self = weak.lock())
                self->respond(notification, actionIdentifier);
        });
}

void UNUserNotificationCenter::respond(const UNNotification& notification,
                                       const std::string& actionIdentifier) {
    auto delegate = this->delegate();
    if (!delegate)
        return;
    // Nothing here waits for the delegate, so its completion handler is empty.
    delegate->userNotificationCenterDidReceive(*this, UNNotificationResponse{notification, actionIdentifier},
                                               [] {});
}

std::vector<UNNotification> UNUserNotificationCenter::deliveredNotifications() const {
    std::lock_guard lock(_mutex);
    return _delivered;
}

void UNUserNotificationCenter::removeAllDeliveredNotifications() {
    std::lock_guard lock(_mutex);
    _delivered.clear();
}
