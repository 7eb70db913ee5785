/*
 * Keeps a short list of recent notices and forwards each new one to the application's presenter.
 * The list and the progress indicator are plain state for others to read, changed only on the main
 * thread.
 */
#include <QXCoreUI/QXSystemNotificationCenter.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>
#include <Foundation/MainThread.h>

QXSystemNotification QXSystemNotification::withConfirmationMessage(std::string message, std::string subtitle,
                                                                   std::string identifier) {
    return withIcon(
        NSImage::imageWithSystemSymbolName(QXSystemNotificationCenter::confirmationSymbolName, std::nullopt),
        std::move(message), std::move(subtitle), std::move(identifier));
}

QXSystemNotification QXSystemNotification::withIcon(std::shared_ptr<NSImage> icon, std::string message,
                                                    std::string subtitle, std::string identifier) {
    return {std::move(icon), std::move(message), std::move(subtitle), std::move(identifier)};
}

const std::shared_ptr<QXSystemNotificationCenter>& QXSystemNotificationCenter::shared() {
    static const auto center = std::make_shared<QXSystemNotificationCenter>();
    return center;
}

void QXSystemNotificationCenter::showNotification(const QXSystemNotification& notification) {
    platform::assertMainThread();
    // A notice with the same identifier is removed and the new one appended, so a repeated notice
    // moves to the newest place. Notices with an empty identifier never replace each other.
    std::erase_if(_shown, [&](const QXSystemNotification& shown) {
        return !notification.identifier.empty() && shown.identifier == notification.identifier;
    });
    _shown.push_back(notification);
    // Notices fade after a moment: only the latest few stay.
    constexpr std::size_t onScreen = 8;
    // Drops from the front, where the oldest are: with nine notices the range covers just the
    // first. The size check also keeps the end iterator from stepping back past the beginning.
    if (_shown.size() > onScreen)
        _shown.erase(_shown.begin(), _shown.end() - onScreen);
    platform::PresentedNotification presented;
    // The presenter gets the texts and the category; the icon stays only in the list.
    presented.identifier = notification.identifier;
    presented.title = notification.message;
    presented.subtitle = notification.subtitle;
    presented.categoryIdentifier = categoryIdentifier;
    // A notice has no actions: nobody responds to it.
    NSApplication::shared()->presenter()->presentNotification(presented, [](const std::string&) {});
}

void QXSystemNotificationCenter::showProgressIndicator(const std::optional<std::string>& text) {
    platform::assertMainThread();
    // Calling this again while the indicator shows just replaces the caption, and passing none
    // clears it.
    _showsProgressIndicator = true;
    _progressIndicatorText = text;
}

void QXSystemNotificationCenter::hideProgressIndicator() {
    platform::assertMainThread();
    _showsProgressIndicator = false;
    _progressIndicatorText.reset();
}
