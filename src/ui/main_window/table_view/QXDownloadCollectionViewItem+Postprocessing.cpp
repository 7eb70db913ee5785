/*
 * Supplies the menu items for priority, postprocessing and converter preset, and carries out the
 * choices of option, start date and stop date. The option items are shared by the row's menu and
 * the hover pop-up; each carries its option's number as tag, which changePostprocessingOption
 * turns back into an option. The methods keep no state of their own: they read from the downloader
 * and write to it, and refresh the row's texts where a change shows there.
 */
#include "ui/main_window/table_view/QXDownloadCollectionViewItem+Menus.h"
#include "ui/main_window/table_view/QXDownloadCollectionViewItem.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSDatePicker.h>
#include <AppKit/NSSegmentedControl.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <QXCoreUI/QXMenuItem.h>
#include <SornelUI/SRDelayedStartController.h>
#include <TavroCore/QXOstrelIntegration.h>
#include <TavroCore/QXPreferences+TavroCore.h>

#include <algorithm>

namespace {

using Option = QXDownloader::PostProcessingOption;
using Priority = QXDownloader::Priority;
using State = QXDownloader::State;
using StateValue = NSMenuItem::StateValue;

// Both are needed: a converter that is available but has no presets leaves nothing to send a
// download to.
bool converterOffersPresets() {
    auto converter = QXOstrelIntegration::shared();
    return converter->availability() == QXOstrelIntegration::Availability::available &&
           !converter->availablePresets().empty();
}

// The converter's option, chosen or followed from the setting, brings its preset choice.
bool choosesConverterPreset(Option option) {
    return option == Option::ostrel ||
           (option == Option::followPreference &&
            QXPreferencesTavroCore::postprocessingPreference() == QXPostprocessingPreference::ostrel);
}

} // namespace

void QXDownloadCollectionViewItem::addPostprocessingOptionItems(NSMenu& menu) {
    auto self = std::static_pointer_cast<NSObject>(shared_from_this());
    auto current = _downloader->postprocessingOption();
    bool converterUsable = converterOffersPresets();
    for (auto option : QXDownloader::allOptions()) {
        auto item =
            std::make_shared<NSMenuItem>(QXDownloader::localizedName(option),
                                         Selector("changePostprocessingOption:",
                                                  &QXDownloadCollectionViewItem::changePostprocessingOption),
                                         "");
        item->setTarget(self);
        item->setTag(static_cast<long>(option));
        item->setState(option == current ? StateValue::on : StateValue::off);
        // Clearing the target belongs to the disabling: a menu that enables its items
        // automatically asks the target, and with the row still there it could switch the item on
        // again.
        if (option == Option::ostrel && !converterUsable) {
            item->setEnabled(false);
            item->setTarget(nullptr);
        }
        menu.addItem(item);
    }
}

// Gives null when the option, chosen or followed, is not the converter; callers then add nothing.
// Needs a downloader, which the callers have checked.
std::shared_ptr<NSMenuItem> QXDownloadCollectionViewItem::presetMenuItem() {
    if (!choosesConverterPreset(_downloader->postprocessingOption()))
        return nullptr;
    auto preset = _downloader->ostrelPreset();
    auto item = std::make_shared<NSMenuItem>(Localized("Preset") + " [" +
                                             (preset ? preset->name : Localized("None")) + "]");
    item->setSubmenu(QXOstrelIntegration::shared()->presetMenu(
        std::static_pointer_cast<NSObject>(shared_from_this()),
        Selector("changePreset:", &QXDownloadCollectionViewItem::changePreset), preset, std::nullopt));
    return item;
}

bool QXDownloadCollectionViewItem::_addPriorityMenuItem(NSMenu& menu) {
    if (!_downloader || _downloader->state() == State::finished)
        return false;
    auto priority = addItem(menu, Localized("Priority"), nullptr, Selector(), "line.3.horizontal.decrease");
    auto submenu = makeRowMenu();
    std::weak_ptr<QXDownloadCollectionViewItem> weak = sharedAs<QXDownloadCollectionViewItem>();
    auto current = _downloader->priority();
    for (auto value : QXDownloader::allPriorities()) {
        // The block holds the row weakly and looks up the downloader when the item is chosen, so
        // the priority goes to the download the row shows then. If the row is gone, nothing
        // happens.
        auto item = QXMenuItem::make(QXDownloader::localizedName(value), "", [weak, value](QXMenuItem&) {
            if (auto row = weak.lock(); row && row->_downloader)
                row->_downloader->setPriority(value);
        });
        item->setState(value == current ? StateValue::on : StateValue::off);
        submenu->addItem(item);
    }
    priority->setSubmenu(submenu);
    return true;
}

// The result tells the caller whether a section was added and needs a separator after it. Without
// a font size the submenu keeps its default font.
bool QXDownloadCollectionViewItem::_addPostprocessingMenuItem(NSMenu& menu, std::optional<CGFloat> fontSize) {
    if (!_downloader)
        return false;
    auto state = _downloader->state();
    if (state != State::prepared && state != State::paused && state != State::downloading)
        return false;
    auto option = _downloader->postprocessingOption();
    auto section =
        addItem(menu, Localized("Postprocessing") + " [" + QXDownloader::localizedName(option) + "]", nullptr,
                Selector(), "gearshape.2");
    auto submenu = std::make_shared<NSMenu>();
    if (fontSize)
        submenu->setFont(NSFont::systemFont(*fontSize));
    addPostprocessingOptionItems(*submenu);
    section->setSubmenu(submenu);
    // Goes into the outer menu, right below the section, and not into the submenu of options.
    if (auto preset = presetMenuItem())
        menu.addItem(preset);
    return true;
}

void QXDownloadCollectionViewItem::changePostprocessingOption(const std::shared_ptr<void>& sender) {
    if (!_downloader)
        return;
    // A menu item brings the option's number as its tag, a segmented control as the index of its
    // segment, so the segments must follow the order of the options. -1 stays for another sender,
    // and a control without a selection reports -1 as well.
    long raw = -1;
    if (auto item = senderAs<NSMenuItem>(sender))
        raw = item->tag();
    else if (auto control = senderAs<NSSegmentedControl>(sender))
        raw = control->selectedSegment();
    // Checked before the cast, so that just 0 to 5 reach the downloader as an option.
    if (raw < 0 || raw > 5)
        return;
    auto option = static_cast<Option>(raw);
    _downloader->setPostprocessingOption(option);
    // Before the start the quality can still follow the option: the greatest audio-only quality is
    // selected, and among equals the last in the downloader's order. Without an audio-only quality
    // the selection stays as it was.
    if (option == Option::audio && _downloader->state() == State::prepared) {
        std::vector<QXVideoQualityRef> audio;
        for (const auto& quality : _downloader->qualities())
            if (quality->isAudioOnly())
                audio.push_back(quality);
        std::stable_sort(audio.begin(), audio.end(), [](const auto& a, const auto& b) { return *a < *b; });
        if (!audio.empty())
            _downloader->setSelectedQuality(audio.back());
    }
    // The details line names the conversion's target, so it has to be written anew.
    reloadTitle();
}

void QXDownloadCollectionViewItem::_setStartDate() {
    if (!_downloader)
        return;
    // Both blocks hold the downloader weakly, so a scheduled start does not keep a download alive.
    // The second block undoes the two settings made below.
    std::weak_ptr<QXDownloader> weak = _downloader;
    auto task = SRDelayedStartController::scheduleDelayedStart(
        [weak] {
            if (auto downloader = weak.lock())
                downloader->start();
        },
        [weak] {
            if (auto downloader = weak.lock()) {
                downloader->setPriority(Priority::normal);
                downloader->setDelayedStartTask(nullptr);
            }
        },
        _downloader->uuid());
    // Without a task, priority and state stay untouched.
    if (!task)
        return;
    // Set before the refresh, since the status reads "Scheduled to start" only while a prepared
    // download has this task.
    _downloader->setDelayedStartTask(task);
    _downloader->setPriority(Priority::manual);
    updateDownloaderProgressAndState();
}

void QXDownloadCollectionViewItem::_setStopDate() {
    if (!_downloader)
        return;
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("Select date when to stop live stream recording:"));
    // OK has to be added before Cancel, as the answer is compared with the first button's code.
    addOKButton(*alert);
    addCancelButton(*alert);
    // The picker starts at 1800 seconds, half an hour, from now.
    auto picker = addCalendarView(*alert, Date::now() + 1800);
    if (alert->runModal() == NSAlertFirstButtonReturn)
        _downloader->setAutomaticStopDate(picker->dateValue());
}
