#pragma once

#include <Foundation/NSError.h>
#include <UserNotifications/UNNotificationCategory.h>
#include <UserNotifications/UNNotificationRequest.h>
#include <UserNotifications/UNNotificationResponse.h>
#include <UserNotifications/UNUserNotificationCenterDelegate.h>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

using UNAuthorizationOptions = unsigned;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionBadge = 1 << 0;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionSound = 1 << 1;
inline constexpr UNAuthorizationOptions UNAuthorizationOptionAlert = 1 << 2;

enum class UNAuthorizationStatus : int { notDetermined = 0, denied = 1, authorized = 2 };

// The application's notification centre. The person is asked for permission, and shown
// what is delivered, through NSApplication's presenter. Calls are safe from any thread.
class UNUserNotificationCenter : public std::enable_shared_from_this<UNUserNotificationCenter> {
public:
    static inline const std::string errorDomain{"UNErrorDomain"};
    enum ErrorCode : long { notificationsNotAllowed = 1 };

    static const std::shared_ptr<UNUserNotificationCenter>& current();

    // Asks the person once; later requests are answered with the first answer. The
    // handler runs on the global queue.
    void
    requestAuthorization(UNAuthorizationOptions options,
                         std::function<void(bool granted, std::optional<NSError> error)> completionHandler);
    UNAuthorizationStatus authorizationStatus() const;

    // A set: a later category replaces an earlier one with the same identifier.
    void setNotificationCategories(const std::vector<UNNotificationCategory>& categories);
    std::vector<UNNotificationCategory> notificationCategories() const;

    std::shared_ptr<UNUserNotificationCenterDelegate> delegate() const;
    // Held weakly.
    void setDelegate(const std::shared_ptr<UNUserNotificationCenterDelegate>& delegate);

    // Delivers the request on the main thread, replacing a delivered notification with the
    // same identifier. Without permission the handler gets notificationsNotAllowed. The
    // handler runs on the global queue.
    void add(const UNNotificationRequest& request,
             std::function<void(std::optional<NSError> error)> completionHandler = nullptr);

    // Delivered notifications, oldest first.
    std::vector<UNNotification> deliveredNotifications() const;
    void removeAllDeliveredNotifications();

    UNUserNotificationCenter() = default;

private:
    void deliver(const UNNotificationRequest& request);
    void present(const UNNotification& notification);
    void respond(const UNNotification& notification, const std::string& actionIdentifier);

    mutable std::mutex _mutex;
    UNAuthorizationStatus _status = UNAuthorizationStatus::notDetermined;
    bool _asking = false;
    std::vector<std::function<void(bool)>> _waitingForAuthorization;
    std::vector<UNNotificationCategory> _categories;
    std::weak_ptr<UNUserNotificationCenterDelegate> _delegate;
    std::vector<UNNotification> _delivered;
};
