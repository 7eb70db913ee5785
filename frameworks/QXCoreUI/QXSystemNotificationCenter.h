#pragma once

#include <AppKit/NSImage.h>

#include <memory>
#include <string>

// A short notice on screen, apart from the user notifications of the system.
struct QXSystemNotification {
    std::shared_ptr<NSImage> icon;
    std::string message;
    std::string subtitle;
    std::string identifier;
};

// Shows notices through the application's presenter: printed in a terminal, logged
// without one.
class QXSystemNotificationCenter {
public:
    // The category under which the presenter gets the notices.
    static inline const std::string categoryIdentifier = "QXSystemNotification";

    static const std::shared_ptr<QXSystemNotificationCenter>& shared();

    // Main thread.
    void showNotification(const QXSystemNotification& notification);
};
