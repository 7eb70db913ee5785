/*
 * Builds the menu of one download row afresh on each request and opens it at the options button.
 * Control runs top to bottom through showMenu: first the commands for the download's state, then
 * priority and postprocessing, the error commands, the link commands, and last the file, metadata
 * and preview commands. Items made through the local helper have the row as target, so a choice
 * comes back as a call to one of its methods. The order of the calls is the order on screen, and
 * separators are placed by hand between the groups.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem+Menus.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSEvent.h>
#include <Foundation/ProcessInfo.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <SornelUI/SROpenWithMenu.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/HTTPDirectDownloader.h>
#include <TavroCore/QXOstrelIntegration.h>

namespace {

using Item = QXDownloadCollectionViewItem;
using State = QXDownloader::State;

// Shown in place of the item before it while Option is held.
void makeAlternate(NSMenuItem& item) {
    item.setAlternate(true);
    // AppKit pairs an alternate with its neighbour in the menu and tells the two apart by this
    // mask, so nothing may be added between an item and its alternate.
    item.setKeyEquivalentModifierMask(NSEvent::ModifierFlags::option());
}

void addSeparator(NSMenu& menu) {
    menu.addItem(NSMenuItem::separator());
}

} // namespace

// The event is not used: a right click opens the menu at the options button, not at the pointer.
void QXDownloadCollectionViewItem::rightMouseDown(const NSEvent&) {
    showMenu(nullptr);
}

void QXDownloadCollectionViewItem::showMenu(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    const auto& d = *_downloader;
    auto self = std::static_pointer_cast<NSObject>(shared_from_this());
    auto menu = makeRowMenu();
    // Returns the new item so that a caller can go on to change it, as the two calls of
    // makeAlternate below do. The title is the key for Localized, not the finished text.
    auto add = [&](const char* title, Selector action, const std::string& symbol) {
        return addItem(*menu, Localized(title), self, std::move(action), symbol);
    };
    const Selector removeDownload("_removeDownload", &Item::_removeDownload);
    const Selector setStopDate("_setStopDate", &Item::_setStopDate);
    auto selected = d.selectedQuality();
    // Without a selected quality the download counts as not live, and the date commands stay out.
    bool live = selected && selected->isLive();

    // The checks in this method share this one reading; the two _add methods called below read the
    // state again for themselves.
    auto state = d.state();
    switch (state) {
    case State::downloading:
    case State::postprocessing:
        add("Pause", Selector("_pauseDownload", &Item::_pauseDownload), "pause");
        add("Stop", Selector("_stopDownload", &Item::_stopDownload), "stop");
        if (live) {
            add("Set Stop Date...", setStopDate, "stopwatch");
            addSeparator(*menu);
        }
        break;
    case State::prepared:
        add("Start", Selector("_startDownload", &Item::_startDownload), "play");
        add("Remove", removeDownload, "xmark.circle");
        if (live) {
            add("Set Start Date...", Selector("_setStartDate", &Item::_setStartDate), "hourglass");
            add("Set Stop Date...", setStopDate, "stopwatch");
            addSeparator(*menu);
        }
        break;
    case State::paused:
        add("Resume", Selector("_resumeDownload", &Item::_resumeDownload), "play");
        add("Stop", Selector("_stopDownload", &Item::_stopDownload), "stop");
        break;
    case State::preparing:
        add("Stop", Selector("_stopDownload", &Item::_stopDownload), "stop");
        break;
    // Nothing of its own for this state; the Priority item added after the switch opens the menu.
    case State::queuedForPreparation:
        break;
    case State::finished:
        // A failed download is finished too. It gets Retry here and leaves the switch before the
        // commands that need a file; its Remove follows at the very end of the menu.
        if (d.error()) {
            add("Retry", Selector("reloadConfiguration:", &Item::reloadConfiguration), "arrow.clockwise");
            break;
        }
        add("Open in External Application",
            Selector("openInExternalApplication:", &Item::openInExternalApplication), "app.grid");
        if (auto file = d.fileURL()) {
            auto openWith = std::make_shared<NSMenuItem>(Localized("Open With"), Selector(), "");
            openWith->setSubmenu(std::make_shared<SROpenWithMenu>(
                *file, self, Selector("_openWithApplication:", &Item::_openWithApplication)));
            menu->addItem(openWith);
        }
        addSeparator(*menu);
        add("Reveal in Finder", Selector("revealDownloadInFinder:", &Item::revealDownloadInFinder),
            "folder.fill");
        addSeparator(*menu);
        add("Remove", removeDownload, "xmark.circle");
        break;
    }

    _addPriorityMenuItem(*menu);
    if (_addPostprocessingMenuItem(*menu, 11.0))
        addSeparator(*menu);
    // The count is tested first because back() on an empty list is undefined. The second test
    // avoids two separators in a row when the postprocessing section has just added one.
    if (menu->numberOfItems() > 0 && !menu->items().back()->isSeparatorItem())
        addSeparator(*menu);

    if (auto error = d.error()) {
        auto kind = error->rawValue();
        // Errors with the raw values 5, 13, 14 and 16 get no Report item; an error with 4, for
        // instance, does.
        if (kind != 5 && kind != 13 && kind != 14 && kind != 16)
            add("Report...", Selector("reportFailedDownload:", &Item::reportFailedDownload),
                "exclamationmark.triangle");
        auto guided =
            add("Open in User-Guided Extraction",
                Selector("openInUserGuidedExtraction:", &Item::openInUserGuidedExtraction), "globe");
        // The pointer form of the cast gives null for another class instead of throwing. An
        // HTTPDirectDownloader thus keeps this as an ordinary item, and other downloaders show it
        // while Option is held.
        if (!dynamic_cast<const HTTPDirectDownloader*>(&d))
            makeAlternate(*guided);
        addSeparator(*menu);
    }

    const Selector copyLink("copySelectedLink:", &Item::copySelectedLink);
    add("Open URL in Browser", Selector("openSelectedLinkInBrowser:", &Item::openSelectedLinkInBrowser),
        "safari");
    add("Copy URL", copyLink, "document.on.document");
    // Both copy items send the same action, so which address is copied is not decided here.
    // Without a referer, or with one equal to the download's URL, Copy URL stands alone.
    if (auto referer = d.refererURL(); referer && *referer != d.url())
        makeAlternate(*add("Copy Download URL", copyLink, "document.on.document"));
    addSeparator(*menu);
    add("Rename...", Selector("renameDownload:", &Item::renameDownload), "pencil");
    // The folder can be chosen until the download starts; a running or paused one gets neither
    // this item nor the converter's.
    if (state == State::preparing || state == State::prepared || state == State::queuedForPreparation) {
        add("Select Destination Folder...", Selector("selectDestination:", &Item::selectDestination),
            "folder");
    } else if (state == State::finished) {
        const auto& converter = QXOstrelIntegration::shared();
        if (!converter->availablePresets().empty()) {
            auto send = std::make_shared<NSMenuItem>(Localized("Send to Ostrel"), Selector(), "");
            send->setSubmenu(converter->presetMenu(self, Selector("openInOstrel:", &Item::openInOstrel),
                                                   std::nullopt, menu->font()));
            menu->addItem(send);
        }
    }
    addSeparator(*menu);
    auto metadata = d.metadata();
    // The engine keeps a preview either as an image or as the link it loads it from.
    if (metadata.previewImage || metadata.previewImageURL)
        add("Save Thumbnail Image...", Selector("saveThumbnail:", &Item::saveThumbnail), "photo");
    add("Save Metadata JSON...", Selector("saveMetadata:", &Item::saveMetadata), "curlybraces");
    if (d.qualityForQuickLook()) {
        addSeparator(*menu);
        add("Quick Look", Selector("quickLook:", &Item::quickLook), "eye");
    }
    // Completes the early exit of the failed case above, so that a finished download has one
    // Remove item whether it failed or not.
    if (state == State::finished && d.error()) {
        addSeparator(*menu);
        add("Remove", removeDownload, "xmark.circle");
    }

    auto button = outlet(_optionsButton, "_optionsButton");
    // The point is in the button's own coordinates. With the button 24 high, the menu opens at (0,
    // 24), and from system version 26 on at (-14, 24).
    CGFloat x = ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0}) ? -14.0 : 0.0;
    menu->popUp(nullptr, NSPoint{x, button->frame().height()}, button);
}
