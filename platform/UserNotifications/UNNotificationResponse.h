#pragma once

#include <Foundation/Date.h>
#include <UserNotifications/UNNotificationRequest.h>

#include <string>

// The identifier of the response to a click on the notification itself.
extern const std::string UNNotificationDefaultActionIdentifier;
// The identifier of the response to a dismissal (only for categories that ask for it).
extern const std::string UNNotificationDismissActionIdentifier;

// A delivered notification.
struct UNNotification {
    UNNotificationRequest request;
    Date date;
};

// The person's answer to a delivered notification.
struct UNNotificationResponse {
    UNNotification notification;
    std::string actionIdentifier;
};
