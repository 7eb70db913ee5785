/*
 * Fills a row's pop-up menu with a download's video qualities and writes menu choices back to the
 * downloader. Each item carries its quality object and targets the row, so a click reaches
 * selectQuality, which goes through applyMenuChoice. That shared step checks the downloader and
 * the item, lets a small lambda do the write, then refreshes the title. Preset changes take the
 * same path.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem+Menus.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSPopUpButton.h>
#include <QXCore/QXLocalizationCenter.h>

#include <algorithm>

using State = QXDownloader::State;

void QXDownloadCollectionViewItem::_reloadQualitiesPopUpButton() {
    if (!_downloader)
        return;
    auto popUp = outlet(_qualitiesPopUpButton, "_qualitiesPopUpButton");
    popUp->removeAllItems();
    if (_downloader->qualities().empty()) {
        popUp->addItem(Localized("Loading..."));
        popUp->setEnabled(false);
        return;
    }
    // The list is still filled in other states, so the current choice stays readable even when it
    // can't be changed.
    popUp->setEnabled(_downloader->state() == State::prepared);

    // The summary becomes the first item, ahead of the qualities. A 1920 by 1080 selection adds "
    // - 1920x1080" to the format; an audio-only one at 128 adds " - 128kbit". With nothing
    // selected it stays empty.
    std::string summary;
    if (auto selected = _downloader->selectedQuality()) {
        summary = QXVideoQuality::stringValue(selected->format());
        if (selected->width() > 0)
            summary += " - " + std::to_string(selected->width()) + "x" + std::to_string(selected->height());
        if (selected->isAudioOnly() && selected->bitrate() > 0)
            summary += " - " + std::to_string(selected->bitrate()) + "kbit";
    }
    popUp->addItem(summary);
    _addQualities(*popUp->menu());
}

void QXDownloadCollectionViewItem::_addQualities(NSMenu& menu) {
    if (!_downloader)
        return;
    auto sorted = _downloader->qualities();
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return *a < *b; });
    auto selected = _downloader->selectedQuality();
    auto self = std::static_pointer_cast<NSObject>(shared_from_this());
    // The sort is ascending, so walking it backwards puts the greatest quality on top.
    for (auto quality = sorted.rbegin(); quality != sorted.rend(); ++quality) {
        auto item = std::make_shared<NSMenuItem>(
            "", Selector("selectQuality:", &QXDownloadCollectionViewItem::selectQuality), "");
        NSAttributedString title;
        bool first = true;
        // Badges get one space before them and later texts two, but the first part gets none:
        // "1080p", badge, "30 fps" gives "1080p", a space, the badge, then "  30 fps".
        for (const auto& [text, isFormat] : (*quality)->titleParts()) {
            if (isFormat) {
                if (!first)
                    title.append(rowMenuText(" "));
                title.append(formatBadge(text));
            } else {
                title.append(rowMenuText(first ? text : "  " + text));
            }
            first = false;
        }
        item->setAttributedTitle(std::move(title));
        item->setTarget(self);
        item->setRepresentedObject(std::const_pointer_cast<QXVideoQuality>(*quality));
        // This compares pointers, so the tick needs the selected quality to be the same object as
        // the one listed.
        item->setState(*quality == selected ? NSMenuItem::StateValue::on : NSMenuItem::StateValue::off);
        menu.addItem(item);
    }
}

void QXDownloadCollectionViewItem::applyMenuChoice(
    const std::shared_ptr<void>& sender,
    const std::function<void(QXDownloader&, const std::shared_ptr<void>&)>& write) {
    auto item = senderAs<NSMenuItem>(sender);
    if (!_downloader || !item || !item->representedObject())
        return;
    write(*_downloader, item->representedObject());
    reloadTitle();
}

void QXDownloadCollectionViewItem::selectQuality(const std::shared_ptr<void>& sender) {
    // The untyped object must be cast back to the type its menu item was given.
    applyMenuChoice(sender, [](QXDownloader& downloader, const std::shared_ptr<void>& object) {
        downloader.setSelectedQuality(std::static_pointer_cast<const QXVideoQuality>(object));
    });
}

void QXDownloadCollectionViewItem::changePreset(const std::shared_ptr<void>& sender) {
    applyMenuChoice(sender, [](QXDownloader& downloader, const std::shared_ptr<void>& object) {
        downloader.setOstrelPreset(*std::static_pointer_cast<const QXOstrelPreset>(object));
    });
}
