/*
 * Tells the user about a failed download in a way that fits the type of its error. Each handled
 * type fills in a FailureAlert with texts, buttons and one action, and a common last part builds
 * the alert and runs the action if its button was chosen. Other types go to the support dialog and
 * return before that part.
 */
#include "QXAppDelegate.h"

#include "ui/util/AlertProxy.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXDebugLog.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <functional>
#include <string>
#include <vector>

#ifndef TAVRO_DRM_INFORMATION_URL
// Applies only when the build does not define the page itself.
#define TAVRO_DRM_INFORMATION_URL "https://www.quarnby.com/tavro/support/drm-protected-content"
#endif

namespace {

const char* const supportDialogHint = "You can access the support dialog by using the Support button in the "
                                      "bottom-right corner of this window.";

// What one kind of failure shows and does. The cases fill it by position, so the order of the
// fields matters. The texts are localised only when the alert is built.
struct FailureAlert {
    const char* messageText;
    const char* informativeText;
    std::vector<const char*> buttons;
    // The button whose answer acts, counted from 0, and what it does.
    std::size_t actionButton = 0;
    // May be empty, in which case the buttons just close the alert.
    std::function<void()> action;
};

// Hands the restart to the global queue so that the alert's handler returns at once.
void restart(const std::shared_ptr<QXDownloader>& downloader) {
    // The closure holds its own shared pointer, so the downloader stays alive until its restart
    // has run.
    DispatchQueue::global().async([downloader] { downloader->restart(); });
}

} // namespace

// Must run on the main thread. A null downloader, or one without an error, is ignored.
void QXAppDelegate::reportDownloaderFailure(const std::shared_ptr<QXDownloader>& downloader) {
    platform::assertMainThread();
    auto error = downloader ? downloader->error() : std::nullopt;
    if (!error)
        return;

    FailureAlert failure;
    switch (error->type) {
    case QXError::ErrorType::network:
        // A configured proxy is the likelier cause, so this alert leads to the settings and offers
        // no retry.
        if (QXPreferencesTavroCore::proxy()) {
            failure = {
                "You have a proxy server set up in Preferences and this error simply means that Tavro was "
                "not "
                "able to download content for this website. This usually points to a misconfigured proxy "
                "server - please verify your proxy settings in Preferences.",
                "If you still believe this is a Tavro issue, please report it via the Support button in the "
                "main window.",
                {"OK", "Open Preferences"},
                1,
                [] {
                    NSApplication::shared()->activate(true);
                    if (auto preferences = QXPreferencePanesWindowController::shared())
                        preferences->showWindow();
                }};
        } else {
            failure = {
                "Please check your Internet connection and try the download again. If you use Little Snitch "
                "or "
                "Hands Off!, make sure you don't block any Internet access for Tavro with it. Ensure that "
                "there "
                "isn't a firewall on the network that may block certain sites. If the error persists, please "
                "report this issue using the support dialog.",
                supportDialogHint,
                {"Enable Logging and Try Again", "OK"},
                0,
                [downloader] {
                    // Logging goes on before the restart is queued, so the new attempt is logged
                    // from its beginning.
                    QXDebugLog::setIsLoggingEnabled(true);
                    restart(downloader);
                }};
        }
        break;
    case QXError::ErrorType::worthTryingAgain:
        failure = {"Please try the download again. If the error persists, please report this issue using the "
                   "support "
                   "dialog.",
                   supportDialogHint,
                   {"Try Again", "OK"},
                   0,
                   [downloader] { restart(downloader); }};
        break;
    case QXError::ErrorType::drmProtected:
        failure = {"This video is DRM protected and cannot be downloaded.",
                   "DRM protection means that the video is encrypted.",
                   {"OK", "More Information..."},
                   1,
                   [] {
                       if (auto page = URL::fromString(TAVRO_DRM_INFORMATION_URL))
                           NSWorkspace::shared()->open(*page);
                   }};
        break;
    case QXError::ErrorType::requiresNewerOS:
        // There is nothing to offer but OK. The action is null, so the index 0 has no effect.
        failure = {
            "This link requires a newer macOS version. It cannot be processed under the current version of "
            "macOS.",
            "Processing this link requires features that are not available on this version of macOS.",
            {"OK"},
            0,
            nullptr};
        break;
    default:
        // Nothing has been filled in for these types, so the function has to return before the
        // alert is built.
        SRSupportDialogWindowController::shared()->reportDownloader(downloader);
        return;
    }

    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(failure.messageText));
    alert->setInformativeText(Localized(failure.informativeText));
    // The order in the list decides the answer codes: the first button returns
    // NSAlertFirstButtonReturn, and each further one returns 1 more.
    for (const char* title : failure.buttons)
        alert->addButton(Localized(title));
    // The first code is 1000, so {"OK", "Open Preferences"} with actionButton 1 waits for 1001.
    auto answer = NSAlertFirstButtonReturn + static_cast<NSModalResponse>(failure.actionButton);
    // The handler takes copies of the code and the action, because failure is a local and the
    // answer can come after this function has returned.
    AlertProxy(alert).beginAlert(window(), [answer, action = failure.action](NSModalResponse response) {
        if (action && response == answer)
            action();
    });
}
