#pragma once

#include <UserNotifications/UNNotificationResponse.h>

#include <functional>

class UNUserNotificationCenter;

using UNNotificationPresentationOptions = unsigned;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBadge = 1 << 0;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionSound = 1 << 1;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionAlert = 1 << 2;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionList = 1 << 3;
inline constexpr UNNotificationPresentationOptions UNNotificationPresentationOptionBanner = 1 << 4;

// Hears the person's responses and decides how notifications are shown while the
// application runs. Both callbacks may come on any thread.
class UNUserNotificationCenterDelegate {
public:
    virtual ~UNUserNotificationCenterDelegate() = default;

    virtual void userNotificationCenterDidReceive(UNUserNotificationCenter& center,
                                                  const UNNotificationResponse& response,
                                                  std::function<void()> completionHandler) {
        (void)center;
        (void)response;
        completionHandler();
    }
    // Without an answer of banner, alert or list, the notification is delivered unseen.
    virtual void userNotificationCenterWillPresent(
        UNUserNotificationCenter& center, const UNNotification& notification,
        std::function<void(UNNotificationPresentationOptions)> completionHandler) {
        (void)center;
        (void)notification;
        completionHandler(0);
    }
};
