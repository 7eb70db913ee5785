#include <QXCoreUI/QXSystemNotificationCenter.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>
#include <Foundation/MainThread.h>

const std::shared_ptr<QXSystemNotificationCenter>& QXSystemNotificationCenter::shared() {
    static const auto center = std::make_shared<QXSystemNotificationCenter>();
    return center;
}

void QXSystemNotificationCenter::showNotification(const QXSystemNotification& notification) {
    platform::assertMainThread();
    platform::PresentedNotification presented;
    presented.identifier = notification.identifier;
    presented.title = notification.message;
    presented.subtitle = notification.subtitle;
    presented.categoryIdentifier = categoryIdentifier;
    // A notice has no actions: nobody responds to it.
    NSApplication::shared()->presenter()->presentNotification(presented, [](const std::string&) {});
}
