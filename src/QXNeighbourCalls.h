#pragma once

#include <Foundation/URL.h>
#include <QXCore/QXApplicationStateProvider.h>
#include <UserNotifications/UNNotificationCategory.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QXDownloader;

// The calls that the delegate's failure alert, notifications and support reports make
// into windows, routing and engine services that live in other units. Each one is
// connected where its target is created; unconnected, it does nothing and answers
// nothing.
struct QXNeighbourCalls {
    // The updater's notifications: ZRUpdateProvider::notificationsCategory and
    // ZRUpdateProvider::updateNotificationInstallActionIdentifier.
    static inline std::optional<UNNotificationCategory> updateNotificationsCategory;
    static inline std::string updateNotificationInstallActionIdentifier;

    // Engine state for support reports: UGECore::shared()->currentURL() and ->options(),
    // CustomIntegrationRegistry::shared()->availableIntegrations() (name and link pattern) and
    // QXDownloadsController::shared()->applicationStateItemsDescribingQueues().
    struct Integration {
        std::string name;
        std::string urlRegex;
    };
    static inline std::function<std::optional<URL>()> userGuidedExtractionURL;
    static inline std::function<std::string()> userGuidedExtractionOptions;
    static inline std::function<std::vector<Integration>()> availableIntegrations;
    static inline std::function<std::vector<QXApplicationStateItem>()> applicationStateItemsDescribingQueues;
};
