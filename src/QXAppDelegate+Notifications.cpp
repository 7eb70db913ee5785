/*
 * Posts a notification when a download ends and acts on the user's answer to it.
 * setupUserNotifications registers the categories with their buttons and makes the delegate the
 * centre's delegate; scheduleNotification then picks a category and packs what a later answer
 * needs into userInfo. That dictionary is the only link between the two sides: _performAction
 * works from it alone, so an answer can still be handled when the downloader has left the queue.
 * The centre's callbacks pass through onMainThread before they touch application state.
 */
#include "QXAppDelegate.h"


#include <AppKit/NSWorkspace.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <Renovo/ZRUpdateProvider.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <UserNotifications/UNUserNotificationCenter.h>

namespace {

const std::string successCategoryIdentifier = "com.quarnby.Tavro.download.success";
const std::string failureCategoryIdentifier = "com.quarnby.Tavro.download.failure";
const std::string openActionIdentifier = "com.quarnby.Tavro.Open";
const std::string revealInFinderActionIdentifier = "com.quarnby.Tavro.RevealInFinder";
const std::string retryActionIdentifier = "com.quarnby.Tavro.Retry";

// Keys shared by scheduleNotification, which writes them, and the two centre callbacks, which read
// them. The path is written only for a finished download and the failed flag only for a failed
// one, while uuid and url go into both.
const std::string pathKey = "com.quarnby.Tavro.path";
const std::string uuidKey = "com.quarnby.Tavro.uuid";
const std::string urlKey = "com.quarnby.Tavro.url";
const std::string failedKey = "com.quarnby.Tavro.failed";

// A missing key, or one that holds no Boolean, reads as false.
bool boolean(const PropertyListValue::Dictionary& userInfo, const std::string& key) {
    auto it = userInfo.find(key);
    return it != userInfo.end() && it->second.boolValue().value_or(false);
}

// Gives null both for a missing key and for a value that is not a string. The pointer refers into
// userInfo and is valid only as long as that dictionary is.
const std::string* text(const PropertyListValue::Dictionary& userInfo, const std::string& key) {
    auto it = userInfo.find(key);
    return it == userInfo.end() ? nullptr : it->second.stringValue();
}

// The centre may answer on any thread; the queue, the workspace and the windows are
// touched only on the main thread.
void onMainThread(std::function<void()> block) {
    // On the main thread the block runs at once, before the caller continues; from elsewhere it
    // runs later, so it must own everything it uses.
    if (platform::isMainThread())
        block();
    else
        DispatchQueue::main().async(std::move(block));
}

} // namespace

void QXAppDelegate::setupUserNotifications() {
    auto center = UNUserNotificationCenter::current();
    center->requestAuthorization(0, [](bool granted, std::optional<NSError> error) {
        QXLog([&] {
            return std::string("Notifications authorization: success (") + (granted ? "true" : "false") +
                   ") - " + (error ? error->localizedDescription() : std::string("nil"));
        });
    });

    UNNotificationAction open{openActionIdentifier, Localized("Open"), 0};
    UNNotificationAction reveal{revealInFinderActionIdentifier, Localized("Reveal in Finder"), 0};
    UNNotificationAction retry{retryActionIdentifier, Localized("Retry"), 0};
    UNNotificationCategory success{
        successCategoryIdentifier, {open, reveal}, {}, std::nullopt, Localized("Finished %li downloads"), 0};
    UNNotificationCategory failure{failureCategoryIdentifier,         {retry}, {}, std::nullopt,
                                   Localized("Failed %li downloads"), 0};
    // Setting the categories replaces the whole registered set, so the updater's category has to
    // go into the same call or its buttons would be lost.
    std::vector<UNNotificationCategory> categories{success, failure};
    categories.push_back(ZRUpdateProvider::notificationsCategory());
    center->setNotificationCategories(categories);
    center->setDelegate(sharedAs<QXAppDelegate>());
}

// A downloader with an error counts as failed, any other as finished. Its uuid also serves as the
// request identifier, so a second notification under the same uuid takes the place of the first
// instead of piling up beside it.
void QXAppDelegate::scheduleNotification(const std::shared_ptr<QXDownloader>& downloader) {
    if (!QXPreferencesTavroCore::postsNotificationWhenDone())
        return;
    bool failed = downloader->error().has_value();

    UNMutableNotificationContent content;
    content.title = failed ? Localized("Download failed.") : Localized("Download finished.");
    content.subtitle = downloader->metadata().title.value_or("");
    if (failed) {
        content.userInfo = {
            {uuidKey, downloader->uuid()}, {urlKey, downloader->url().absoluteString()}, {failedKey, true}};
    } else {
        auto file = downloader->fileURL();
        content.userInfo = {{pathKey, file ? file->path() : std::string()},
                            {uuidKey, downloader->uuid()},
                            {urlKey, downloader->url().absoluteString()}};
    }
    // Has to come out equal to failureCategoryIdentifier or successCategoryIdentifier, since the
    // system finds the buttons by this text. A change to those constants must be repeated here.
    content.categoryIdentifier = "com.quarnby.Tavro.download." + std::string(failed ? "failure" : "success");

    UNUserNotificationCenter::current()->add(
        UNNotificationRequest{downloader->uuid(), content}, [](std::optional<NSError> error) {
            if (error)
                QXLog([&] { return "Could not schedule notification: " + error->localizedDescription(); });
        });
}

void QXAppDelegate::userNotificationCenterDidReceive(UNUserNotificationCenter&,
                                                     const UNNotificationResponse& response,
                                                     std::function<void()> completionHandler) {
    std::weak_ptr<QXAppDelegate> weak = sharedAs<QXAppDelegate>();
    // The response is only a reference, so the identifier and userInfo are copied for a block that
    // may run after this method has returned.
    onMainThread([weak, identifier = response.actionIdentifier,
                  userInfo = response.notification.request.content.userInfo,
                  completionHandler = std::move(completionHandler)] {
        if (auto self = weak.lock())
            self->_performAction(identifier, userInfo);
        // Called even if the delegate is gone, because the system waits to be told that the
        // response was handled.
        completionHandler();
    });
}

void QXAppDelegate::_performAction(const std::string& identifier,
                                   const PropertyListValue::Dictionary& userInfo) {
    platform::assertMainThread();
    if (identifier == ZRUpdateProvider::updateNotificationInstallActionIdentifier) {
        ZRUpdateProvider::shared()->checkForUpdates(sharedAs<QXAppDelegate>());
        return;
    }

    // A failed download is retried whatever the identifier says, so a click on the notification
    // itself acts like the Retry button.
    if (boolean(userInfo, failedKey)) {
        if (const auto* uuid = text(userInfo, uuidKey)) {
            for (const auto& downloader : QXDownloadsController::shared()->downloaders()) {
                if (downloader->uuid() != *uuid)
                    continue;
                // Restarts only a downloader that still stands finished with an error; one that
                // was already restarted is left alone. The return follows in both cases, so that a
                // link still in the queue is not added a second time through its URL.
                if (downloader->state() == QXDownloader::State::finished && downloader->error())
                    downloader->restart();
                return;
            }
        }
        // Reached when no downloader in the queue has this uuid: the link is then processed anew
        // from its stored text.
        if (const auto* link = text(userInfo, urlKey))
            if (auto url = URL::fromString(*link))
                handlerShouldProcessURL(*url);
        return;
    }

    const auto* path = text(userInfo, pathKey);
    if (!path)
        return;
    // Only the Open button opens the file. Any other answer, such as a click on the notification
    // itself, shows it in Finder.
    if (identifier == openActionIdentifier)
        NSWorkspace::shared()->open(URL::fileURL(*path));
    else
        NSWorkspace::shared()->selectFile(*path, "");
}

void QXAppDelegate::userNotificationCenterWillPresent(
    UNUserNotificationCenter&, const UNNotification& notification,
    std::function<void(UNNotificationPresentationOptions)> completionHandler) {
    // scheduleNotification writes the url key for both outcomes, so its presence marks a download
    // notification. Others, without that key, appear as a banner even while the application is
    // active.
    bool isDownloadNotification = notification.request.content.userInfo.contains(urlKey);
    onMainThread([isDownloadNotification, completionHandler = std::move(completionHandler)] {
        // Download notifications stay quiet while the user is in the application.
        if (isDownloadNotification && NSApplication::shared()->isActive())
            completionHandler(0);
        else
            completionHandler(UNNotificationPresentationOptionBanner);
    });
}
