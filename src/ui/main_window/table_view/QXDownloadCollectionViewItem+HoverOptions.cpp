/*
 * Swaps a row's status text for its two pop-up buttons when the pointer enters. Both are refilled
 * on each entry, so they show the download's present option and qualities. A finished or failed
 * download keeps its status text.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSPopUpButton.h>
#include <AppKit/NSTextField.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/QXPreferences+TavroCore.h>

namespace {

using Option = QXDownloader::PostProcessingOption;

// The pop-up's text for an option; option 0 reads as the setting it follows.
std::string postprocessingText(Option option) {
    // Options are numbered one above the settings, as 0 is taken by following the setting: option
    // 3 becomes 2, the audio case, and reads as the audio format.
    int setting = option == Option::followPreference
                      ? static_cast<int>(QXPreferencesTavroCore::postprocessingPreference())
                      : static_cast<int>(option) - 1;
    switch (setting) {
    case 0:
        return Localized("No Postprocessing");
    case 1:
        return "MP4";
    case 2:
        switch (QXPreferencesTavroCore::audioFormatPreference()) {
        case QXAudioFormatPreference::m4a:
            return "M4A";
        case QXAudioFormatPreference::mp3:
            return "MP3";
        default:
            return Localized("Audio");
        }
    case 3:
        return Localized("Send to Ostrel");
    case 4:
        return Localized("Custom");
    default:
        return {};
    }
}

} // namespace

void QXDownloadCollectionViewItem::mouseEntered(const NSEvent&) {
    if (!_downloader || _downloader->state() == QXDownloader::State::finished || _downloader->error())
        return;
    fillPostprocessingPopUp();
    _reloadQualitiesPopUpButton();
    outlet(_statusLabel, "_statusLabel")->setHidden(true);
    outlet(_mouseOverOptionsView, "_mouseOverOptionsView")->setHidden(false);
}

// Needs a downloader; mouseEntered checks for one before the call.
void QXDownloadCollectionViewItem::fillPostprocessingPopUp() {
    auto popUp = outlet(_postprocessingPopUpButton, "_postprocessingPopUpButton");
    popUp->removeAllItems();
    auto option = _downloader->postprocessingOption();
    // Must come first: the button is a pull-down, which shows its first item as its title and not
    // as a choice.
    popUp->addItem(postprocessingText(option));
    auto& menu = *popUp->menu();
    addPostprocessingOptionItems(menu);
    if (auto preset = presetMenuItem()) {
        menu.addItem(NSMenuItem::separator());
        menu.addItem(preset);
    }
}
