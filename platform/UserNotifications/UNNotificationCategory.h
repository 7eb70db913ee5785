#pragma once

#include <UserNotifications/UNNotificationAction.h>

#include <optional>
#include <string>
#include <vector>

using UNNotificationCategoryOptions = unsigned;
inline constexpr UNNotificationCategoryOptions UNNotificationCategoryOptionCustomDismissAction = 1 << 0;

// A kind of notification: the actions its notifications offer, in order, and how the
// desktop groups them ("%li" in the summary format is the number of notifications).
struct UNNotificationCategory {
    std::string identifier;
    std::vector<UNNotificationAction> actions;
    std::vector<std::string> intentIdentifiers;
    std::optional<std::string> hiddenPreviewsBodyPlaceholder;
    std::optional<std::string> categorySummaryFormat;
    UNNotificationCategoryOptions options = 0;

    friend bool operator==(const UNNotificationCategory&, const UNNotificationCategory&) = default;
};
