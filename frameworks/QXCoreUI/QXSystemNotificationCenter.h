#pragma once

#include <AppKit/NSImage.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

// A short notice on screen, apart from the user notifications of the system.
struct QXSystemNotification {
    std::shared_ptr<NSImage> icon;
    std::string message;
    std::string subtitle;
    std::string identifier;

    // A confirmation of something done, with the check-mark icon.
    static QXSystemNotification withConfirmationMessage(std::string message, std::string subtitle,
                                                        std::string identifier);
    static QXSystemNotification withIcon(std::shared_ptr<NSImage> icon, std::string message,
                                         std::string subtitle, std::string identifier);
};

// Shows notices through the application's presenter: printed in a terminal, logged
// without one. A notice takes the place of the shown one with its identifier.
class QXSystemNotificationCenter {
public:
    // The category under which the presenter gets the notices.
    static inline const std::string categoryIdentifier = "QXSystemNotification";
    static inline const std::string confirmationSymbolName = "checkmark.circle";

    static const std::shared_ptr<QXSystemNotificationCenter>& shared();

    // Main thread.
    void showNotification(const QXSystemNotification& notification);
    // The latest notices on screen, oldest first; at most one per identifier.
    const std::vector<QXSystemNotification>& shownNotifications() const { return _shown; }

    // An activity indicator beside the notices, with an optional caption. Main thread.
    void showProgressIndicator(const std::optional<std::string>& text);
    void hideProgressIndicator();
    bool isShowingProgressIndicator() const { return _showsProgressIndicator; }
    const std::optional<std::string>& progressIndicatorText() const { return _progressIndicatorText; }

private:
    std::vector<QXSystemNotification> _shown;
    bool _showsProgressIndicator = false;
    std::optional<std::string> _progressIndicatorText;
};
