#pragma once

#include <UserNotifications/UNNotificationContent.h>

#include <string>

// A notification to deliver. With no trigger it is delivered at once; a request with the
// identifier of an earlier one replaces it.
struct UNNotificationRequest {
    std::string identifier;
    UNNotificationContent content;

    friend bool operator==(const UNNotificationRequest&, const UNNotificationRequest&) = default;
};
