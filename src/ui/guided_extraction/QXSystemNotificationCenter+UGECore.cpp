/*
 * Passes the engine's requests for messages and progress on to the wrapped notification centre,
 * adding no state of its own.
 */
#include "ui/guided_extraction/QXSystemNotificationCenter+UGECore.h"

const std::shared_ptr<QXSystemNotificationCenterProvider>& QXSystemNotificationCenterProvider::shared() {
    // Built once, on the first call, even if several threads race for it; the centre it wraps is
    // fixed at that moment.
    static const auto provider =
        std::make_shared<QXSystemNotificationCenterProvider>(QXSystemNotificationCenter::shared());
    return provider;
}

void QXSystemNotificationCenterProvider::showMessage(const std::string& message,
                                                     const std::optional<std::string>& description,
                                                     const std::string& identifier) {
    // A missing description and an empty one look the same to the centre.
    _center->showNotification(
        QXSystemNotification::withConfirmationMessage(message, description.value_or(""), identifier));
}

void QXSystemNotificationCenterProvider::showProgressIndicator(const std::optional<std::string>& text) {
    _center->showProgressIndicator(text);
}

void QXSystemNotificationCenterProvider::hideProgressIndicator() {
    _center->hideProgressIndicator();
}
