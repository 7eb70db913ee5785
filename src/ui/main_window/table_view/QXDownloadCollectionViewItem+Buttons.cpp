/*
 * Carries out a download row's start and stop buttons. What a click does depends on the download's
 * state at that moment and, for a finished one, on the kind of error it ended with. The start
 * button then redraws the row, except where there was nothing to do or a retry has already redrawn
 * it. Both actions run on the main thread and do nothing for a row without a download.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/preferences/QXFilePreferencesViewController.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/QXPreferencePanesWindowController.h>
#include <SornelUI/SRSupportDialogWindowController.h>
#include <TavroCore/QXDownloadsController.h>

namespace {

using State = QXDownloader::State;
using ErrorType = QXError::ErrorType;

} // namespace

void QXDownloadCollectionViewItem::startButtonAction(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    // Holds the download for the whole action: the alert below runs a modal loop, during which the
    // row may be given another one.
    auto downloader = _downloader;
    if (!downloader)
        return;
    auto refresh = [this] {
        updateStartButtonImage();
        updateDownloaderProgressAndState();
    };
    switch (downloader->state()) {
    case State::preparing:
    case State::queuedForPreparation:
        return;
    case State::prepared:
        downloader->start();
        break;
    case State::paused:
        downloader->resume();
        break;
    case State::downloading:
        // A live stream is stopped, not paused; a download with no selected quality counts as not
        // live.
        if (auto quality = downloader->selectedQuality(); quality && quality->isLive())
            downloader->stop();
        else
            downloader->pause();
        break;
    case State::postprocessing:
        downloader->pause();
        break;
    case State::finished: {
        auto error = downloader->error();
        if (!error) {
            if (auto file = downloader->fileURL())
                NSWorkspace::shared()->activateFileViewerSelecting({*file});
            break;
        }
        switch (error->type) {
        case ErrorType::network:
        case ErrorType::cancelled:
        case ErrorType::connectionInterrupted:
            // The row shows the retry at once; the restart follows off the main thread.
            refresh();
            retry(downloader);
            return;
        case ErrorType::destinationFolderUnavailable:
            showDestinationUnavailableAlert();
            break;
        case ErrorType::openedInUserGuidedExtraction:
            QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(downloader->url());
            break;
        default:
            if (auto delegate = QXAppDelegate::sharedDelegate())
                delegate->reportDownloaderFailure(downloader);
            break;
        }
        break;
    }
    }
    refresh();
}

// The state is read again inside the block because it may have changed since the click, for
// example through a second click. The block holds the download and not the row, so the row may go
// away first.
void QXDownloadCollectionViewItem::retry(const std::shared_ptr<QXDownloader>& downloader) {
    // The download clicked, not whatever the row shows by the time the step runs.
    DispatchQueue::global().async([downloader] {
        if (downloader->state() == State::finished)
            downloader->restart();
    });
}

void QXDownloadCollectionViewItem::showDestinationUnavailableAlert() {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("The destination folder is unavailable."));
    alert->setInformativeText(
        Localized("If the destination is on an external disk, make sure it is connected. "
                  "Alternatively, try reselecting the destination in Settings."));
    addOKButton(*alert);
    alert->addButton(Localized("Get Support..."));
    alert->addButton(Localized("Open Settings..."));
    // Return codes follow the order in which the buttons were added, from 1000: support is the
    // second (1001) and settings the third (1002). Change the order above and these cases
    // together.
    switch (alert->runModal()) {
    case NSAlertSecondButtonReturn:
        SRSupportDialogWindowController::shared()->showWindow(nullptr, "", true);
        break;
    case NSAlertFirstButtonReturn + 2:
        if (auto settings = QXPreferencePanesWindowController::shared()) {
            settings->selectPane(QXFilePreferencesViewController::identifier);
            settings->showWindow();
        }
        break;
    default:
        break;
    }
}

void QXDownloadCollectionViewItem::stopButtonAction(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto downloader = _downloader;
    if (!downloader)
        return;
    // What has not started or has ended goes; the rest stops as the menu's Stop does.
    auto state = downloader->state();
    // _stopDownload() ignores exactly these two states, so the two branches share out all the
    // states between them.
    if (state == State::prepared || state == State::finished)
        QXDownloadsController::shared()->removeDownloaders({downloader});
    else
        _stopDownload();
}
