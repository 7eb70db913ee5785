/*
 * Holds the text, category identifier and extra data of a notification as a plain value; two
 * contents are equal when each member is equal.
 */
#pragma once

#include <Foundation/PropertyList.h>

#include <string>

// What a notification shows and carries.
struct UNNotificationContent {
    std::string title;
    std::string subtitle;
    std::string body;
    std::string categoryIdentifier;
    PropertyListValue::Dictionary userInfo;

    friend bool operator==(const UNNotificationContent&, const UNNotificationContent&) = default;
};

using UNMutableNotificationContent = UNNotificationContent;
