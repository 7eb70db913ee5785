/*
 * Builds a row's subtitles menu and handles its choices, which either select tracks or save one
 * track to a file. The preferences decide how selection works: in label mode, track titles are
 * added to or removed from a stored list, otherwise the downloader holds a single selected track.
 * Menu items carry their track as represented object, and the "No Subtitles" item carries none,
 * which is how the handler tells them apart. The tick set while the menu is built is read again on
 * a click to decide between turning on and turning off. Saving goes from the submenu through a
 * proposed name and a save panel to the downloader.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem+Menus.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSSavePanel.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/String+ASCII.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <SornelUI/SRTooltipButton.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <algorithm>

namespace {

using Mode = QXPreferencesTavroCore::SubtitleDownloadMode;
using StateValue = NSMenuItem::StateValue;

constexpr const char* manageInSettings = "You can manage automatically downloaded subtitles in Settings.";

// Label mode means that several tracks can be on at once, through the stored titles. It is read
// afresh on each call, both when the menu is built and when a choice is handled.
bool isLabelMode() {
    return QXPreferencesTavroCore::subtitleDownloadMode() == Mode::multiple;
}

// A track's name in menus: its title, or its format written out.
std::string menuTitle(const QXSubtitleQuality& track) {
    return track.title().value_or(track.format().description());
}

NSAttributedString attributedMenuTitle(const QXSubtitleQuality& track) {
    auto title = rowMenuText(menuTitle(track) + " ");
    title.append(formatBadge(track.format().stringValue()));
    return title;
}

// Shared by the selection list and the download submenu, which differ only in the action passed
// in. The const is cast away because the represented object is an untyped non-const pointer; the
// handlers cast back to a const track.
std::shared_ptr<NSMenuItem> trackItem(const QXSubtitleQualityRef& track, Selector action,
                                      const std::shared_ptr<NSObject>& target) {
    auto item = std::make_shared<NSMenuItem>(menuTitle(*track), std::move(action), "");
    item->setTarget(target);
    item->setRepresentedObject(std::const_pointer_cast<QXSubtitleQuality>(track));
    item->setAttributedTitle(attributedMenuTitle(*track));
    return item;
}

// Both sides are lowercased before comparing, so a stored "english" counts as a match for a track
// titled "English".
bool containsIgnoringCase(const std::vector<std::string>& labels, const std::string& label) {
    auto wanted = asciiLowercased(label);
    return std::any_of(labels.begin(), labels.end(),
                       [&](const std::string& l) { return asciiLowercased(l) == wanted; });
}

void removeIgnoringCase(std::vector<std::string>& labels, const std::string& label) {
    auto unwanted = asciiLowercased(label);
    std::erase_if(labels, [&](const std::string& l) { return asciiLowercased(l) == unwanted; });
}

// Asks with "Continue" or "Remove" as the answer that goes ahead; true when it was chosen.
bool confirm(const std::string& message, const std::string& proceed, bool proceedFirst) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(message);
    alert->setInformativeText(Localized(manageInSettings));
    // The modal result depends on the order in which buttons are added, so the comparison at the
    // end must follow this branch. With proceedFirst false, Cancel is the first button and also
    // takes the Return key, so pressing Return doesn't go ahead with the removal.
    if (proceedFirst) {
        alert->addButton(proceed);
        addCancelButton(*alert);
    } else {
        addCancelButton(*alert)->setKeyEquivalent("\r");
        alert->addButton(proceed);
    }
    return alert->runModal() == (proceedFirst ? NSAlertFirstButtonReturn : NSAlertSecondButtonReturn);
}

// Where one track is saved: the person's choice in a save panel proposing the name.
std::optional<URL> chooseSubtitleFile(const std::string& proposedName, const std::string& extension) {
    auto panel = NSSavePanel::savePanel();
    // When no type is found for the extension, the panel's content types are left as they are.
    if (auto type = UTType::typeWithFilenameExtension(extension, UTType::data))
        panel->setAllowedContentTypes(std::vector<UTType>{*type});
    panel->setNameFieldStringValue(proposedName);
    if (panel->runModal() != NSModalResponseOK)
        return std::nullopt;
    return panel->url();
}

} // namespace

void QXDownloadCollectionViewItem::showSubtitlesMenu(const std::shared_ptr<void>&) {
    if (!_downloader)
        return;
    auto menu = makeRowMenu();
    // With 11 tracks or more the download item goes above the list, where a long menu can't push
    // it out of reach; with 10 or fewer it goes below.
    if (_downloader->subtitleQualities().size() >= 11) {
        menu->addItem(_downloadSubtitlesMenuItem());
        menu->addItem(NSMenuItem::separator());
        _addSubtitles(*menu);
    } else {
        _addSubtitles(*menu);
        menu->addItem(NSMenuItem::separator());
        menu->addItem(_downloadSubtitlesMenuItem());
    }
    auto button = outlet(_subtitlesButton, "_subtitlesButton");
    menu->popUp(nullptr, NSPoint{0, button->frame().height()}, button);
}

void QXDownloadCollectionViewItem::_addSubtitles(NSMenu& menu) {
    if (!_downloader)
        return;
    auto self = std::static_pointer_cast<NSObject>(shared_from_this());
    Selector select("selectSubtitles:", &QXDownloadCollectionViewItem::selectSubtitles);
    auto tracks = _downloader->subtitleQualities();
    bool labelMode = isLabelMode();
    auto selected = _downloader->selectedSubtitleQuality();

    auto none = std::make_shared<NSMenuItem>(Localized("No Subtitles"), select, "");
    none->setTarget(self);
    // In label mode "No Subtitles" is ticked when no track is automatically selected, which
    // includes an empty track list. Otherwise it is ticked when the downloader has no selected
    // track.
    bool noneOn = labelMode ? std::none_of(tracks.begin(), tracks.end(),
                                           [](const auto& t) { return t->isAutomaticallySelected(); })
                            : !selected;
    none->setState(noneOn ? StateValue::on : StateValue::off);
    menu.addItem(none);
    menu.addItem(NSMenuItem::separator());

    // Heavier tracks come first, and equal weights go by title. A missing title counts as empty,
    // so it goes ahead of titled tracks of the same weight. Tracks that tie on both keep the
    // downloader's order.
    std::stable_sort(tracks.begin(), tracks.end(), [](const auto& a, const auto& b) {
        if (a->sortWeight() != b->sortWeight())
            return a->sortWeight() > b->sortWeight();
        return a->title().value_or("") < b->title().value_or("");
    });
    for (const auto& track : tracks) {
        auto item = trackItem(track, select, self);
        bool on = labelMode ? track->isAutomaticallySelected() : track == selected;
        item->setState(on ? StateValue::on : StateValue::off);
        menu.addItem(item);
    }
}

// The submenu lists tracks in the downloader's own order, not the sorted order of the selection
// list. Without a downloader the item still comes back, with an empty submenu.
std::shared_ptr<NSMenuItem> QXDownloadCollectionViewItem::_downloadSubtitlesMenuItem() {
    auto item = std::make_shared<NSMenuItem>(Localized("Download Subtitles"));
    auto submenu = makeRowMenu();
    auto self = std::static_pointer_cast<NSObject>(shared_from_this());
    if (_downloader)
        for (const auto& track : _downloader->subtitleQualities())
            submenu->addItem(trackItem(track,
                                       Selector("_downloadSpecificSubtitles:",
                                                &QXDownloadCollectionViewItem::_downloadSpecificSubtitles),
                                       self));
    item->setSubmenu(submenu);
    return item;
}

// In label mode there are four cases, from track or "No Subtitles" and from ticked or not. Three
// ask for confirmation, and a refusal returns before the item or the preferences change; turning a
// track on doesn't ask.
void QXDownloadCollectionViewItem::selectSubtitles(const std::shared_ptr<void>& sender) {
    auto item = senderAs<NSMenuItem>(sender);
    if (!_downloader || !item)
        return;
    // This is null for "No Subtitles". Outside label mode the null is passed on as it is, which
    // clears the selection.
    auto track = std::static_pointer_cast<const QXSubtitleQuality>(item->representedObject());
    if (!isLabelMode()) {
        _downloader->setSelectedSubtitleQuality(track);
        reloadTitle();
        return;
    }

    // This is a working copy: edits to it count only once it is handed back to the preferences.
    auto labels = QXPreferencesTavroCore::automaticSubtitleSelectionTitles();
    bool wasOn = item->state() == StateValue::on;
    if (track && wasOn) {
        auto label = track->title().value_or("unknown");
        auto message = Localized("Disabling this subtitle will also remove the label '%@' from the list of "
                                 "automatically downloaded subtitles.",
                                 label);
        if (!confirm(message, Localized("Continue"), true))
            return;
        item->setState(StateValue::off);
        removeIgnoringCase(labels, label);
        QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles(labels);
    } else if (track) {
        item->setState(StateValue::on);
        if (track->title()) {
            labels.push_back(*track->title());
            QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles(labels);
        }
    } else if (wasOn) {
        // Clicking "No Subtitles" while it is ticked means the opposite, turning every track on.
        if (!confirm(
                Localized(
                    "Selecting this option will enable all subtitles for this download and will also add "
                    "all the labels from the list of automatically downloaded subtitles."),
                Localized("Continue"), true))
            return;
        // Titles already in the list are skipped whatever their case. With "english" stored and
        // tracks "English" and "French", only "French" is added. Untitled tracks add nothing.
        for (const auto& t : _downloader->subtitleQualities())
            if (t->title() && !containsIgnoringCase(labels, *t->title()))
                labels.push_back(*t->title());
        item->setState(StateValue::off);
        QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles(labels);
    } else {
        if (!confirm(Localized(
                         "Selecting this option will disable all subtitles for this download which will also "
                         "remove all the labels from the list of automatically downloaded subtitles."),
                     Localized("Remove"), false))
            return;
        item->setState(StateValue::on);
        // Only labels matching this download's tracks are taken out; labels that none of its
        // tracks carry stay in the list.
        for (const auto& t : _downloader->subtitleQualities()) {
            removeIgnoringCase(labels, t->title().value_or("unknown"));
            QXPreferencesTavroCore::setAutomaticSubtitleSelectionTitles(labels);
        }
    }
    reloadTitle();
}

std::string QXDownloadCollectionViewItem::_proposedFileName(const std::string& extension) const {
    if (!_downloader)
        return {};
    // The sanitised display name stands in when the metadata title is missing or gives no usable
    // name. A title "Talk" with extension "srt" proposes "Talk.srt".
    auto fallback = QXPathUtilities::sanitizedFileName(_downloader->displayName());
    auto base = QXPathUtilities::sanitizedFileName(_downloader->metadata().title.value_or(""), fallback);
    // Sanitised again only to cut the whole name to length, keeping the extension.
    return QXPathUtilities::sanitizedFileName(base + "." + extension, fallback + "." + extension);
}

void QXDownloadCollectionViewItem::_downloadSpecificSubtitles(const std::shared_ptr<void>& sender) {
    auto item = senderAs<NSMenuItem>(sender);
    if (!_downloader || !item || !item->representedObject())
        return;
    auto track = std::static_pointer_cast<const QXSubtitleQuality>(item->representedObject());
    // WebVTT kept as it is still goes out as SubRip: the row saves what players read.
    auto extension = track->format().kind() == QXSubtitleFormat::Kind::webVTT
                         ? std::string("srt")
                         : QXDownloader::subtitleFileExtension(*track);
    // The same extension goes into the proposed name and the panel's content type, so the two
    // agree. Cancelling the panel gives no destination and nothing is downloaded.
    auto destination = chooseSubtitleFile(_proposedFileName(extension), extension);
    if (destination)
        _downloader->downloadSubtitlesWithUIFeedback(track, *destination);
}
