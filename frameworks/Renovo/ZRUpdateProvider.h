#pragma once

#include <UserNotifications/UNNotificationCategory.h>

#include <memory>
#include <mutex>

// Where updates come from and how far one has come.
class ZRUpdateChannel {
public:
    virtual ~ZRUpdateChannel() = default;
    virtual bool isDownloadingOrInstallingUpdate() const = 0;
    // Looks for an update now, telling the user what it finds.
    virtual void checkForUpdates() {}
};

// The production channel: this build is updated by the system's package manager, so
// the application itself never finds, downloads or installs an update.
class ZRNoUpdateChannel final : public ZRUpdateChannel {
public:
    bool isDownloadingOrInstallingUpdate() const override { return false; }
};

// The application's updater.
class ZRUpdateProvider {
public:
    static const std::shared_ptr<ZRUpdateProvider>& shared();

    // True while an update is being checked for, downloaded or installed.
    bool isCurrentlyDownloadingOrInstallingUpdate() const;
    // The user's "Check for Updates": the channel looks for an update now.
    void checkForUpdates(const std::shared_ptr<void>& sender = nullptr);

    // The updater's own notifications ("an update is ready") and their install action.
    static inline const std::string updateNotificationInstallActionIdentifier{"com.quarnby.renovo.install"};
    static UNNotificationCategory notificationsCategory();

    std::shared_ptr<ZRUpdateChannel> channel() const;
    void setChannel(std::shared_ptr<ZRUpdateChannel> channel);

    ZRUpdateProvider();

private:
    mutable std::mutex _mutex;
    std::shared_ptr<ZRUpdateChannel> _channel;
};
