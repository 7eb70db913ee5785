/*
 * Forwards update checks and state queries to a replaceable channel guarded by a mutex. The lock
 * covers only copying or replacing the pointer, so a channel may call back into the provider while
 * it works.
 */
#include <Renovo/ZRUpdateProvider.h>

#include <QXCore/QXLocalizationCenter.h>

ZRUpdateProvider::ZRUpdateProvider() : _channel(std::make_shared<ZRNoUpdateChannel>()) {}

const std::shared_ptr<ZRUpdateProvider>& ZRUpdateProvider::shared() {
    // Never destroyed, so code running during static destruction can still use it.
    static const std::shared_ptr<ZRUpdateProvider>& provider =
        *new std::shared_ptr<ZRUpdateProvider>(std::make_shared<ZRUpdateProvider>());
    return provider;
}

bool ZRUpdateProvider::isCurrentlyDownloadingOrInstallingUpdate() const {
    return channel()->isDownloadingOrInstallingUpdate();
}

std::shared_ptr<ZRUpdateChannel> ZRUpdateProvider::channel() const {
    std::lock_guard lock(_mutex);
    return _channel;
}

void ZRUpdateProvider::setChannel(std::shared_ptr<ZRUpdateChannel> channel) {
    std::lock_guard lock(_mutex);
    // Null selects the no-update channel, which keeps _channel non-null for callers that use it
    // unchecked.
    _channel = channel ? std::move(channel) : std::make_shared<ZRNoUpdateChannel>();
}

void ZRUpdateProvider::checkForUpdates(const std::shared_ptr<void>&) {
    channel()->checkForUpdates();
}

UNNotificationCategory ZRUpdateProvider::notificationsCategory() {
    UNNotificationCategory category;
    category.identifier = "com.quarnby.renovo.update";
    category.actions = {{updateNotificationInstallActionIdentifier, Localized("Install Update"), 0}};
    return category;
}
