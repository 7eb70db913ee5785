/*
 * Carries out the commands of a download row, most of them menu actions, on the download the row
 * holds at that moment; without one they do nothing. The simple ones check the state or the file
 * and pass the work to the download, the downloads controller or the workspace. Those that ask the
 * user something first wait for a panel or sheet, and the row may change meanwhile, so several
 * keep their own pointer to the download. Failures in saving are shown as alerts, while a failed
 * hand-over to the converter is only logged.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include "QXAppDelegate.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/quicklook/QXQuickLookWindowController.h"

#include <AppKit/NSAlert+Error.h>
#include <AppKit/NSAlert.h>
#include <AppKit/NSMenuItem.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSSavePanel.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/FileManager.h>
#include <Foundation/JSON.h>
#include <Foundation/UUID.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXOstrelIntegration.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <UniformTypeIdentifiers/UTType.h>

namespace {

using State = QXDownloader::State;

// Runs a save panel application-modally: the chosen location, or none for Cancel.
std::optional<URL> chooseSaveLocation(const std::optional<std::vector<UTType>>& types,
                                      const std::string& name,
                                      const std::optional<URL>& folder = std::nullopt) {
    auto panel = NSSavePanel::savePanel();
    // Without types the panel keeps its own default and does not limit the file type.
    if (types)
        panel->setAllowedContentTypes(*types);
    panel->setNameFieldStringValue(name);
    if (folder)
        panel->setDirectoryURL(folder);
    if (panel->runModal() != NSModalResponseOK)
        return std::nullopt;
    return panel->url();
}

void showError(const NSError& error) {
    NSAlertWithError(error)->runModal();
}

// The page the download came from, else its own link.
URL pageURL(const QXDownloader& downloader) {
    return downloader.refererURL().value_or(downloader.url());
}

// Each write reads the whole metadata again, so that the engine sees every step.
void rename(QXDownloader& downloader, const std::string& title) {
    // The order matters to whoever watches the metadata: the custom-title flag goes off first and
    // comes back only after the new title is in. Renaming "a" to "b" thus passes through "a"
    // without the flag, then "b" without it, then "b" with it. Reading afresh before each write
    // also keeps what the engine changed after the write before.
    auto metadata = downloader.metadata();
    metadata.hasCustomTitle = false;
    downloader.setMetadata(metadata);
    metadata = downloader.metadata();
    metadata.isRenamedByUser = true;
    downloader.setMetadata(metadata);
    metadata = downloader.metadata();
    metadata.title = title;
    downloader.setMetadata(metadata);
    metadata = downloader.metadata();
    metadata.hasCustomTitle = true;
    downloader.setMetadata(metadata);
}

} // namespace

void QXDownloadCollectionViewItem::_startDownload() {
    if (_downloader && _downloader->state() == State::prepared)
        _downloader->start();
}

void QXDownloadCollectionViewItem::_pauseDownload() {
    if (!_downloader)
        return;
    // Read once, so that both comparisons look at the same state even if the download moves on
    // between them.
    auto state = _downloader->state();
    if (state == State::downloading || state == State::postprocessing)
        _downloader->pause();
}

void QXDownloadCollectionViewItem::_resumeDownload() {
    if (_downloader && _downloader->state() == State::paused)
        _downloader->resume();
}

void QXDownloadCollectionViewItem::_stopDownload() {
    if (!_downloader)
        return;
    switch (_downloader->state()) {
    case State::paused:
    case State::downloading:
    case State::postprocessing:
        _downloader->stop();
        break;
    // A download still in preparation is cancelled through the downloads controller, not stopped
    // through the download itself.
    case State::preparing:
    case State::queuedForPreparation:
        QXDownloadsController::shared()->cancelProcessing(_downloader);
        break;
    // Nothing is running to stop in these states; the row's stop button removes such downloads
    // instead of coming here.
    case State::prepared:
    case State::finished:
        break;
    }
}

void QXDownloadCollectionViewItem::_removeDownload() {
    if (_downloader)
        QXDownloadsController::shared()->removeDownloaders({_downloader});
}

void QXDownloadCollectionViewItem::_openWithApplication(const std::shared_ptr<void>& sender) {
    auto item = senderAs<NSMenuItem>(sender);
    if (!_downloader || !item || !item->representedObject())
        return;
    auto file = _downloader->fileURL();
    if (!file)
        return;
    // The cast is unchecked: whoever builds the menu must store the application's URL, as a shared
    // URL, in the item's represented object.
    auto application = std::static_pointer_cast<URL>(item->representedObject());
    NSWorkspace::shared()->open({*file}, *application, NSWorkspace::OpenConfiguration{});
}

void QXDownloadCollectionViewItem::copySelectedLink(const std::shared_ptr<void>& sender) {
    if (!_downloader)
        return;
    auto item = senderAs<NSMenuItem>(sender);
    auto referer = _downloader->refererURL();
    // The plain item copies the page the download came from, its alternate the download's own
    // link. Without a page both copy the own link, and a sender that is no menu item counts as the
    // plain one.
    URL link = referer && !(item && item->isAlternate()) ? *referer : _downloader->url();
    const auto& pasteboard = NSPasteboard::general();
    // The pasteboard must be cleared before new content is written. The link then goes on it
    // twice, as a URL object and as plain text, so that targets that take only text can paste it
    // too.
    pasteboard->clearContents();
    pasteboard->writeObjects({link});
    pasteboard->setString(link.absoluteString(), NSPasteboard::PasteboardType::string);
}

void QXDownloadCollectionViewItem::openInOstrel(const std::shared_ptr<void>& sender) {
    auto item = senderAs<NSMenuItem>(sender);
    if (!_downloader || !item || !item->representedObject())
        return;
    auto file = _downloader->fileURL();
    if (!file)
        return;
    // Unchecked as well: the represented object of this command's items must be a QXOstrelPreset.
    auto preset = std::static_pointer_cast<QXOstrelPreset>(item->representedObject());
    if (auto error = QXOstrelIntegration::shared()->convertFile(*file, *preset))
        QXLog("The converter did not take {}: {}", file->path(), error->localizedDescription);
}

void QXDownloadCollectionViewItem::revealDownloadInFinder(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    if (auto file = _downloader->fileURL())
        NSWorkspace::shared()->activateFileViewerSelecting({*file});
}

void QXDownloadCollectionViewItem::quickLook(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    auto controller = QXQuickLookWindowController::shared();
    // The controller is shared, so it is given this download before it reloads and shows its
    // window.
    controller->downloader = _downloader;
    controller->_reloadMedia();
    controller->showWindow(nullptr);
}

void QXDownloadCollectionViewItem::reportFailedDownload(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    if (auto delegate = QXAppDelegate::sharedDelegate())
        delegate->reportDownloaderFailure(_downloader);
}

void QXDownloadCollectionViewItem::openInExternalApplication(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    if (auto file = _downloader->fileURL())
        NSWorkspace::shared()->open(*file);
}

void QXDownloadCollectionViewItem::openInUserGuidedExtraction(const std::shared_ptr<void>&) {
    // Prefers the page the download came from, whereas the start button passes the download's own
    // link to the same extraction window.
    if (_downloader)
        QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(pageURL(*_downloader));
}

void QXDownloadCollectionViewItem::openSelectedLinkInBrowser(const std::shared_ptr<void>&) {
    if (_downloader)
        NSWorkspace::shared()->open(pageURL(*_downloader));
}

void QXDownloadCollectionViewItem::renameDownload(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("Enter new name:"));
    // The keys, Return and Escape, are set explicitly so that they do not depend on the translated
    // button titles.
    alert->addButton(Localized("Rename"))->setKeyEquivalent("\r");
    alert->addButton(Localized("Cancel"))->setKeyEquivalent("\033");
    auto title = _downloader->metadata().title.value_or("");
    auto delegate = QXAppDelegate::sharedDelegate();
    auto window = delegate ? delegate->window() : nullptr;
    if (window && window->isVisible()) {
        // The sheet returns at once and is answered later. It holds the row weakly, so that an
        // open sheet does not keep it alive, but the download strongly, so that the name still
        // reaches it when the row is gone.
        std::weak_ptr<QXDownloadCollectionViewItem> weak = sharedAs<QXDownloadCollectionViewItem>();
        auto downloader = _downloader;
        beginSheetModalWithTextField(*alert, title, window,
                                     [weak, downloader](std::optional<std::string> text) {
                                         // The row may show another download by the time the sheet is
                                         // answered: the name is still the asked one's.
                                         if (auto row = weak.lock(); row && row->_downloader == downloader)
                                             row->_renameCompletion(text);
                                         else if (text)
                                             rename(*downloader, *text);
                                     });
        return;
    }
    _renameCompletion(runModalWithTextField(*alert, title));
}

// No text leaves the name as it was. An empty string still counts as text and is written as the
// title.
void QXDownloadCollectionViewItem::_renameCompletion(const std::optional<std::string>& enteredText) {
    if (!_downloader || !enteredText)
        return;
    rename(*_downloader, *enteredText);
    reloadTitle();
}

void QXDownloadCollectionViewItem::selectDestination(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    auto downloader = _downloader;
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    if (panel->runModal() != NSModalResponseOK || !panel->url())
        return;
    // Read after the panel closes, not before it opens: the download may have started while the
    // user was choosing, and the new folder is set only on one that has not.
    auto state = downloader->state();
    if (state == State::preparing || state == State::prepared || state == State::queuedForPreparation)
        downloader->setCustomDestinationFolderURL(panel->url());
}

void QXDownloadCollectionViewItem::saveThumbnail(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    // Kept across the modal panel, so that the thumbnail comes from the download the command was
    // chosen for.
    auto downloader = _downloader;
    if (auto destination = chooseSaveLocation(std::vector{UTType::jpeg}, _proposedFileName("jpg")))
        downloader->writeThumbnailJPEG(*destination, _thumbnailCompletion());
}

// The returned function captures nothing of the row, so it may be called after the row is gone. It
// moves to the main queue before it shows an alert or a notification, whatever thread it is called
// on.
std::function<void(std::optional<NSError>)> QXDownloadCollectionViewItem::_thumbnailCompletion() {
    return [](std::optional<NSError> error) {
        DispatchQueue::main().async([error] {
            // A fresh UUID for each notification keeps a later one from replacing an earlier one
            // under the same identifier.
            if (error)
                showError(*error);
            else
                QXSystemNotificationCenter::shared()->showNotification(
                    QXSystemNotification{nullptr, Localized("Done"), "", UUID().uuidString()});
        });
    };
}

void QXDownloadCollectionViewItem::saveMetadata(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    auto downloader = _downloader;
    std::optional<URL> folder;
    // The panel opens beside the downloaded file when there is one: for /a/b.mp4 it proposes /a.
    // Otherwise it picks the folder itself.
    if (downloader->hasFileLocation())
        if (auto file = downloader->fileURL())
            folder = file->deletingLastPathComponent();
    auto destination = chooseSaveLocation(std::vector{UTType::json}, _proposedFileName("json"), folder);
    if (!destination)
        return;
    // One handler covers both steps, turning the metadata into JSON and writing the file, so that
    // a failure in either is shown.
    try {
        writeData(JSONSerialization::data(downloader->metadata().dictionaryRepresentation()), *destination);
    } catch (const NSError& error) {
        showError(error);
    }
}

void QXDownloadCollectionViewItem::downloadSubtitles(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    auto downloader = _downloader;
    auto track = downloader->selectedSubtitleQuality();
    bool keepsFormat = QXPreferencesTavroCore::keepOriginalSubtitlesFormat();
    auto extension = track ? QXDownloader::subtitleFileExtension(*track) : std::string("srt");
    std::optional<std::vector<UTType>> types;
    // A selected track fixes the type by its own extension, and without a track the type is that
    // of "srt". Only when the original format is kept and no track is selected are the types left
    // open, as the format is not known here; "srt" is then just the proposed name's extension.
    if (!keepsFormat || track) {
        auto type = UTType::typeWithFilenameExtension(extension, UTType::data);
        // An extension the system knows no type for gives an empty list rather than none, so the
        // panel is still handed a value.
        types = type ? std::vector{*type} : std::vector<UTType>{};
    }
    auto destination = chooseSaveLocation(types, _proposedFileName(extension));
    if (!destination)
        return;
    // The call reports failure by throwing, so the error is shown here and no completion is
    // needed, unlike for the thumbnail.
    try {
        downloader->downloadSubtitlesToFile(*destination);
    } catch (const NSError& error) {
        showError(error);
    }
}
