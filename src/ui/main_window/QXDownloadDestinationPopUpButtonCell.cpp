/*
 * Builds the menu of download folders and turns a pick from it into a saved setting. Whether the
 * person takes the default, a listed folder or one from the open panel, the choice goes through
 * setURL, which saves it with _saveSetting and then brings the menu's selection into line. _url is
 * read from the preferences at construction and replaced when a choice is saved. The menu keeps a
 * fixed order that the index arithmetic relies on: the default folder at 0, a separator at 1,
 * other folders from 2 on, and the item that opens the panel last.
 */
#include "ui/main_window/QXDownloadDestinationPopUpButtonCell.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSOpenPanel.h>
#include <AppKit/NSPopUpButton.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCore/QXPreferences.h>
#include <QXCore/URL+Icon.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>

namespace {

// Every represented object this cell's menu holds is a URL; "Choose folder..." has none.
std::optional<URL> representedURL(const std::shared_ptr<NSMenuItem>& item) {
    // Empty for a null item, the separator and the item that opens the panel. An empty result
    // never equals a URL, so searches over the menu pass these by.
    if (!item || !item->representedObject())
        return std::nullopt;
    return *std::static_pointer_cast<const URL>(item->representedObject());
}

std::shared_ptr<NSMenuItem> makeItem(const std::string& title, Selector action,
                                     const std::shared_ptr<NSObject>& target) {
    auto item = std::make_shared<NSMenuItem>(title, std::move(action), "");
    item->setTarget(target);
    return item;
}

} // namespace

QXDownloadDestinationPopUpButtonCell::QXDownloadDestinationPopUpButtonCell()
    : _url(QXPreferencesTavroCore::downloadFolderURL()) {}

QXDownloadDestinationPopUpButtonCell::QXDownloadDestinationPopUpButtonCell(std::string textCell,
                                                                           bool pullsDown)
    : NSPopUpButtonCell(std::move(textCell), pullsDown), _url(QXPreferencesTavroCore::downloadFolderURL()) {}

std::shared_ptr<NSPopUpButton> QXDownloadDestinationPopUpButtonCell::makePopUpButton(NSRect frame) {
    auto button = std::make_shared<NSPopUpButton>(frame, false);
    // The cell has to be owned by a shared pointer before its menu is built, since the items take
    // shared_from_this() as their target; a constructor could not do that. It joins the button
    // first so that the selection made at the end of awakeFromNib has a control view to act on.
    auto cell = std::make_shared<QXDownloadDestinationPopUpButtonCell>();
    button->setCell(cell);
    cell->awakeFromNib();
    return button;
}

void QXDownloadDestinationPopUpButtonCell::awakeFromNib() {
    platform::assertMainThread();
    auto menu = this->menu();
    if (!menu)
        return;
    // Starting from an empty menu lets this run again without doubling items. Of the folders
    // chosen earlier, a rebuild keeps only the current one.
    menu->removeAllItems();
    auto self = shared_from_this();
    auto downloads = makeItem(Localized("Downloads"),
                              Selector("clearPath:", &QXDownloadDestinationPopUpButtonCell::clearPath), self);
    downloads->setImage(NSImage::imageNamed("Downloads_Folder"));
    downloads->setRepresentedObject(
        std::make_shared<URL>(QXPreferencesTavroCore::defaultDownloadsFolderURL()));
    menu->addItem(downloads);
    menu->addItem(NSMenuItem::separator());
    // The menu holds two items here, so index 2 appends after the separator. The default folder
    // gets no second entry, because item 0 already stands for it.
    if (_url != QXPreferencesTavroCore::defaultDownloadsFolderURL())
        menu->insertItem(folderItem(_url), 2);
    menu->addItem(makeItem(Localized("Choose folder..."),
                           Selector("chooseFolder:", &QXDownloadDestinationPopUpButtonCell::chooseFolder),
                           self));
    _updateSelection();
}

std::shared_ptr<NSMenuItem> QXDownloadDestinationPopUpButtonCell::folderItem(const URL& folder) {
    auto item = makeItem(
        folder.lastPathComponent(),
        Selector("folderHasBeenSelected:", &QXDownloadDestinationPopUpButtonCell::folderHasBeenSelected),
        shared_from_this());
    // A folder without an icon still gets its item, only with no image.
    if (auto icon = iconImage(folder))
        item->setImage(std::make_shared<NSImage>(NSSize{16, 16}, icon->isFlipped(), nullptr, icon->name(),
                                                 icon->fileURL()));
    item->setRepresentedObject(std::make_shared<URL>(folder));
    return item;
}

void QXDownloadDestinationPopUpButtonCell::selectItem(const std::shared_ptr<NSMenuItem>& item) const {
    if (auto button = controlView())
        button->selectItem(item);
}

void QXDownloadDestinationPopUpButtonCell::redraw() const {
    if (auto button = controlView())
        button->setNeedsDisplay(true);
}

void QXDownloadDestinationPopUpButtonCell::_updateSelection() {
    auto menu = this->menu();
    if (!menu)
        return;
    // Selects the first item whose URL equals _url, so _url must be up to date before the call.
    // Without a match the selection stays as it was.
    for (const auto& item : menu->items())
        if (representedURL(item) == _url) {
            selectItem(item);
            return;
        }
}

void QXDownloadDestinationPopUpButtonCell::setURL(const std::optional<URL>& url) {
    platform::assertMainThread();
    if (!url) {
        // The default folder needs no search or insertion: its item is at index 0 whenever
        // awakeFromNib has built the menu.
        _saveSetting(QXPreferencesTavroCore::defaultDownloadsFolderURL(), _url);
        if (auto menu = this->menu())
            selectItem(menu->item(0));
        return;
    }
    // Choosing the current folder again neither saves nor asks about waiting downloads. The
    // selection is still set, because the button may be showing the item that opened the panel.
    if (url->path() == _url.path()) {
        _updateSelection();
        return;
    }
    // Saving comes before the menu search because _updateSelection looks for _url, which holds the
    // new folder only from here on.
    _saveSetting(*url, _url);
    auto menu = this->menu();
    if (!menu)
        return;
    // A folder already listed is selected again instead of being inserted twice.
    for (const auto& item : menu->items())
        if (auto listed = representedURL(item); listed && listed->path() == url->path()) {
            _updateSelection();
            return;
        }
    // Index 2 puts the newest folder first: with A listed, choosing B gives default, separator, B,
    // A, panel item.
    auto item = folderItem(*url);
    menu->insertItem(item, 2);
    selectItem(item);
}

void QXDownloadDestinationPopUpButtonCell::_saveSetting(const URL& to, const URL& oldValue) {
    platform::assertMainThread();
    auto engine = QXDownloadsController::shared();
    // setURL passes _url itself as oldValue, so the question and the loop below must finish before
    // _url is assigned; afterwards oldValue would name the new folder.
    if (engine->numberOfDownloadersWaitingToStart() > 0) {
        auto alert = std::make_shared<NSAlert>();
        alert->setMessageText(
            Localized("There are still downloads waiting to start in the queue. Do you want to "
                      "apply this change to them as well?"));
        alert->setInformativeText(
            Localized("If you wish for them to download to '%@' instead, click on Continue.",
                      oldValue.lastPathComponent()));
        alert->addButton(Localized("Apply"));
        alert->addButton(Localized("Continue"));
        // Continue pins the old folder on each download still in the prepared state. Apply changes
        // no download and simply lets the new setting be saved.
        if (alert->runModal() == NSAlertSecondButtonReturn) {
            for (const auto& downloader : engine->downloaders())
                if (downloader->state() == QXDownloader::State::prepared)
                    downloader->setCustomDestinationFolderURL(oldValue);
        }
    }
    _url = to;
    QXPreferences::shared()->perform(
        [&](QXPreferences&) { QXPreferencesTavroCore::setDownloadFolderURL(to); });
    QXLog("Download folder set to {}", to.path());
}

void QXDownloadDestinationPopUpButtonCell::clearPath(const std::shared_ptr<void>&) {
    setURL(std::nullopt);
    redraw();
}

void QXDownloadDestinationPopUpButtonCell::folderHasBeenSelected(const std::shared_ptr<void>& sender) {
    // An item that carries no URL yields an empty optional, which setURL takes as the default
    // folder.
    setURL(representedURL(senderAs<NSMenuItem>(sender)));
    redraw();
}

void QXDownloadDestinationPopUpButtonCell::chooseFolder(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto panel = NSOpenPanel::openPanel();
    panel->setCanChooseFiles(false);
    panel->setCanChooseDirectories(true);
    panel->setCanCreateDirectories(true);
    auto button = controlView();
    // The sheet can outlast the cell, so the handler holds it weakly and does nothing once it is
    // gone. The panel is captured as well, so that its URL can be read when the handler runs.
    std::weak_ptr<QXDownloadDestinationPopUpButtonCell> weakSelf = shared_from_this();
    panel->beginSheetModal(button ? button->window() : nullptr, [panel, weakSelf](NSModalResponse response) {
        auto self = weakSelf.lock();
        if (!self)
            return;
        if (response == NSModalResponseOK) {
            // Symbolic links are resolved first, so a folder reached through a link is compared
            // and saved under its real path.
            auto chosen = panel->url();
            self->setURL(chosen ? std::optional<URL>(chosen->resolvingSymlinksInPath()) : std::nullopt);
        } else {
            // After a cancelled panel the button would go on showing the item that opened it; this
            // returns the selection to the current folder.
            self->_updateSelection();
        }
    });
}
