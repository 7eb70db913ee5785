/*
 * Passes posted accessibility notifications to a single process-wide listener, which is a silent
 * one until another is set.
 */
#include <AppKit/NSAccessibility.h>

#include <Foundation/MainThread.h>

namespace {

std::shared_ptr<platform::AssistiveTechnology>& technology() {
    // Allocated once and never deleted, so code running during static destruction can still reach
    // it.
    static std::shared_ptr<platform::AssistiveTechnology>& current =
        *new std::shared_ptr<platform::AssistiveTechnology>(
            std::make_shared<platform::NoAssistiveTechnology>());
    return current;
}

} // namespace

void NSAccessibility::post(const std::shared_ptr<NSObject>& element, const Notification& notification,
                           const UserInfo& userInfo) {
    platform::assertMainThread();
    technology()->elementPostedNotification(element, notification, userInfo);
}

std::shared_ptr<platform::AssistiveTechnology> NSAccessibility::assistiveTechnology() {
    return technology();
}

void NSAccessibility::setAssistiveTechnology(std::shared_ptr<platform::AssistiveTechnology> current) {
    // Null puts the silent listener back, so post() can call through the pointer unchecked.
    technology() = current ? std::move(current) : std::make_shared<platform::NoAssistiveTechnology>();
}
