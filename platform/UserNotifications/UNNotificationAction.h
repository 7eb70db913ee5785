/*
 * Describes one button of a notification as a plain value compared member by member; its options
 * form a bit mask, so flags combine with | and 0 means that none is set.
 */
#pragma once

#include <string>

using UNNotificationActionOptions = unsigned;
inline constexpr UNNotificationActionOptions UNNotificationActionOptionAuthenticationRequired = 1 << 0;
inline constexpr UNNotificationActionOptions UNNotificationActionOptionDestructive = 1 << 1;
inline constexpr UNNotificationActionOptions UNNotificationActionOptionForeground = 1 << 2;

// A button of a notification category.
struct UNNotificationAction {
    std::string identifier;
    std::string title;
    UNNotificationActionOptions options = 0;

    friend bool operator==(const UNNotificationAction&, const UNNotificationAction&) = default;
};
