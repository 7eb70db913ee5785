/*
 * Moves files and links between the queue list and the pasteboard. Outward, the question whether a
 * drag may start and the request for its file URL go through the same check, which maps an index
 * path to a finished download in the mirror. Inward, the load action hands the general pasteboard
 * to the drag processor and falls back to an open panel, while the button's tooltip is refreshed
 * to match what the pasteboard offers.
 */
#include "ui/main_window/QXQueueManagerBase.h"

#include "QXAppDelegate.h"
#include "ui/main_window/QXOpenURLsController.h"
#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSPasteboard.h>
#include <QXCore/QXLocalizationCenter.h>
#include <SornelUI/SRTooltipButton.h>

#include <algorithm>

namespace {

// Only a download that finished without error and whose file is known can be dragged out.
bool isDraggable(const QXDownloader& downloader) {
    return downloader.state() == QXDownloader::State::finished && !downloader.error() &&
           downloader.hasFileLocation();
}

} // namespace

std::shared_ptr<QXDownloader> QXQueueManagerBase::draggableDownloader(const IndexPath& indexPath) const {
    // An index path outside the mirror gives null, the same answer as for a download that cannot
    // be dragged, so callers need one check.
    if (indexPath.item < 0 || static_cast<std::size_t>(indexPath.item) >= _mirror.size())
        return nullptr;
    auto& downloader = _mirror[static_cast<std::size_t>(indexPath.item)];
    return isDraggable(*downloader) ? downloader : nullptr;
}

bool QXQueueManagerBase::collectionViewCanDragItemsAt(NSCollectionView&, const IndexPathSet& indexPaths,
                                                      const NSEvent&) {
    // One unsuitable download blocks the drag of the whole selection; an empty set passes.
    return std::all_of(indexPaths.begin(), indexPaths.end(),
                       [this](const IndexPath& path) { return draggableDownloader(path) != nullptr; });
}

std::optional<NSPasteboardWriting>
QXQueueManagerBase::collectionViewPasteboardWriterForItemAt(NSCollectionView&, const IndexPath& indexPath) {
    auto downloader = draggableDownloader(indexPath);
    if (!downloader)
        return std::nullopt;
    auto file = downloader->fileURL();
    if (!file)
        return std::nullopt;
    return NSPasteboardWriting{*file};
}

void QXQueueManagerBase::loadFromPasteboard(const std::shared_ptr<void>&) {
    if (QXDragOperationProcessor().handlePasteboardContent(*NSPasteboard::general()))
        return;
    auto delegate = QXAppDelegate::sharedDelegate();
    if (auto sheet = delegate ? delegate->openURLsController : nullptr)
        sheet->runOpenPanel(nullptr);
}

void QXQueueManagerBase::_pasteboardDidChange() {
    auto button = _loadFromPasteboardButton.lock();
    if (!button)
        return;
    auto& pasteboard = *NSPasteboard::general();
    auto types = pasteboard.types();
    bool offersLinks = false;
    if (types && !types->empty())
        offersLinks =
            std::find(types->begin(), types->end(), NSPasteboard::PasteboardType::string) != types->end() ||
            NSURLFromPasteboard(pasteboard).has_value();
    button->setUserTooltip(offersLinks ? Localized("Add From Pasteboard") : Localized("Add..."));
}

void QXQueueManagerBase::applicationDidBecomeActive(const NSNotification&) {
    _pasteboardDidChange();
}
