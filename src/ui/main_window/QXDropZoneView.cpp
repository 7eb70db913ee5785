/*
 * Decides what the empty queue's drop zone accepts and hands accepted content to
 * QXDragOperationProcessor. Drops and the context menu share one test, offersTextOrLink, so both
 * agree on what counts as usable content. Dropped content comes from the drag's pasteboard, while
 * the menu works on the general one.
 */
#include "ui/main_window/QXDropZoneView.h"

#include "QXAppDelegate.h"
#include "ui/util/QXDragOperationProcessor.h"

#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPasteboard.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/QXMenuItem.h>
#include <TavroCore/QXDownloadsController.h>

#include <algorithm>

namespace {

// Whether the pasteboard offers plain text or a link the platform can read.
bool offersTextOrLink(const NSPasteboard& pasteboard) {
    auto types = pasteboard.types();
    if (!types || types->empty())
        return false;
    // The type list answers for plain text without reading any content; only when it holds no
    // string type is the pasteboard asked for a link.
    if (std::find(types->begin(), types->end(), NSPasteboard::PasteboardType::string) != types->end())
        return true;
    return NSURLFromPasteboard(pasteboard).has_value();
}

} // namespace

std::shared_ptr<NSImage> QXDropZoneView::backgroundImage() const {
    return NSImage::imageNamed("TavroIconOutline");
}

NSDragOperation QXDropZoneView::dragOperation(const NSPasteboard& pasteboard) const {
    return {offersTextOrLink(pasteboard) ? NSDragOperation::copy : NSDragOperation::none};
}

std::string QXDropZoneView::helpOverlayText() const {
    return Localized("Drag & drop a link here to start.");
}

bool QXDropZoneView::processContents(const NSPasteboard& pasteboard) {
    return QXDragOperationProcessor().handlePasteboardContent(pasteboard);
}

void QXDropZoneView::registerRequiredDragTypes() {
    registerForDraggedTypes({NSPasteboard::PasteboardType::url, NSPasteboard::PasteboardType::string});
}

std::shared_ptr<NSMenu> QXDropZoneView::menu(const NSEvent& event) {
    if (!offersTextOrLink(*NSPasteboard::general()))
        return SRDropZoneView::menu(event);
    auto menu = std::make_shared<NSMenu>();
    // The general pasteboard is read again when the item is chosen, so what gets added is its
    // content at that moment, not at the time the menu opened.
    menu->addItem(QXMenuItem::make(Localized("Add From Pasteboard"), "plus", [](QXMenuItem&) {
        QXDragOperationProcessor().handlePasteboardContent(*NSPasteboard::general());
    }));
    // Looks only for the first finished download and then stops: with three finished, the menu
    // still gets one separator and one clearing item. With none, it gets neither.
    for (const auto& downloader : QXDownloadsController::shared()->downloaders()) {
        if (downloader->state() != QXDownloader::State::finished)
            continue;
        menu->addItem(NSMenuItem::separator());
        menu->addItem(
            QXMenuItem::make(Localized("Clear Finished Downloads"), "xmark.circle", [](QXMenuItem&) {
                if (auto delegate = QXAppDelegate::sharedDelegate())
                    delegate->clearFinishedDownloads(nullptr);
            }));
        break;
    }
    return menu;
}

std::optional<std::string> QXDropZoneView::accessibilityTitle() const {
    return Localized("Drop zone. There are currently no downloads in the queue.");
}
