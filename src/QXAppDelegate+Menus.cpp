/*
 * Handles the application's menus, Dock menu and Touch Bar and carries out the commands chosen
 * there. Quality and postprocessing choices travel as menu item tags: a setter turns the sender's
 * tag into a preference and stores it, and _updateSettingsMenu then reads the stored values back
 * to place the check marks, so the marks follow the preferences and not the click. The observers
 * added by registerForSettingsMenuAndTouchBarUpdates run the same refresh when a change is
 * announced. Handlers take an untyped sender, and the two setters that need a menu item return
 * without effect when they get something else.
 */
#include "QXAppDelegate.h"

#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/import/ImportFromFileViewController.h"
#include "ui/main_window/QXMainWindowQueueManager.h"
#include "ui/preferences/QXGeneralPreferencesViewController.h"
#include "ui/preferences/custom_integrations/QXCustomIntegrationsPreferencesBaseViewController.h"
#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/util/QXTouchBarController.h"

#include <AppKit/NSSegmentedControl.h>
#include <Foundation/Bundle.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/UUID.h>
#include <QXCore/Bundle+QXCore.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXDebugLog.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <QXCoreUI/QXMenuItem.h>
#include <QXCoreUI/QXSystemNotificationCenter.h>
#include <SornelUI/SRDelayedStartController.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXEngineNotifications.h>
#include <TavroCore/QXOstrelIntegration.h>

namespace {

// Both confirmations keep one fixed identifier each, unlike the missing-preset warning in
// setPostprocessingOptionTo, which gets a fresh UUID every time.
constexpr const char* qualityConfirmationIdentifier = "quality.selection.changed";
constexpr const char* postprocessingConfirmationIdentifier = "postprocesssing.changed";

// Compares the tag with each listed enumerator instead of casting it, since a cast would accept a
// number that names no quality. An unknown tag gives nullopt. A new enumerator has to be added to
// this list too, or setQualitySelectionPreference ignores its menu item.
std::optional<QXQualitySelectionPreference> qualityPreference(long raw) {
    using Q = QXQualitySelectionPreference;
    for (auto value :
         {Q::best, Q::p4000, Q::p1080, Q::p720, Q::p480, Q::p360, Q::p240, Q::p144, Q::smallest, Q::custom})
        if (static_cast<long>(value) == raw)
            return value;
    return std::nullopt;
}

// Takes no option as argument: the control is handed to the Touch Bar controller to select its
// segment. It does nothing if the bar has no such item or the item's view is not a segmented
// control.
void updateTouchBarPostprocessing() {
    auto item =
        QXTouchBarController::shared()->touchBar()->itemForIdentifier(QXTouchBarController::postprocessing);
    if (!item)
        return;
    if (auto control = std::dynamic_pointer_cast<NSSegmentedControl>(item->view()))
        QXTouchBarController::selectPostprocessingSegment(*control);
}

} // namespace

void QXAppDelegate::updateMainMenuBar() {
    platform::assertMainThread();
    QXDebugLog::installDebugMenu();
    QXStatusBarItem::shared()->updateVisibility();
    // Two passes over the same menu, first with the core library's bundle and then with the
    // application's own. The menu is fetched again for each pass, and a pass is skipped while
    // there is no main menu.
    if (const auto& mainMenu = NSApplication::shared()->mainMenu())
        localize(*mainMenu, *coreBundle());
    if (const auto& mainMenu = NSApplication::shared()->mainMenu())
        localize(*mainMenu, *Bundle::main());
    // The internal item stays only in debug mode. It is removed through whichever menu holds it at
    // the moment, so an item that sits in no menu is left alone.
    if (!QXAppSetup::isRunningInDebugMode() && _internalMenuItem)
        if (auto holder = _internalMenuItem->menu())
            holder->removeItem(_internalMenuItem);
}

std::shared_ptr<NSMenu> QXAppDelegate::applicationDockMenu(NSApplication&) {
    // The menu items keep these handlers, so they hold the delegate weakly: a menu that is still
    // around does not prolong the delegate's life, and a handler that runs after it is gone does
    // nothing for it.
    std::weak_ptr<QXAppDelegate> weak = sharedAs<QXAppDelegate>();
    auto menu = std::make_shared<NSMenu>();
    addItems(*menu, {QXMenuItem::make(Localized("Add From Pasteboard..."), "",
                                      [weak](QXMenuItem&) {
                                          if (auto self = weak.lock(); self && self->queueManager)
                                              self->queueManager->loadFromPasteboard(nullptr);
                                      }),
                     QXMenuItem::make(Localized("User-Guided Extraction..."), "",
                                      [](QXMenuItem&) {
                                          // Choosing a Dock menu item does not bring the
                                          // application forward by itself, so it is activated
                                          // before the window is shown; otherwise the window could
                                          // open behind those of other applications.
                                          NSApplication::shared()->activate(true);
                                          QXGuidedExtractionWindowController::show();
                                      }),
                     QXMenuItem::make(Localized("Show Login Browser..."), "", [weak](QXMenuItem&) {
                         NSApplication::shared()->activate(true);
                         if (auto self = weak.lock())
                             self->showLoginDialogForURL(nullptr);
                     })});
    return menu;
}

void QXAppDelegate::importFromFile(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto controller = std::make_shared<ImportFromFileViewController>();
    auto window = std::make_shared<NSWindow>();
    window->setContentViewController(controller);
    // Clears the three bits and keeps the rest of the mask, which leaves the window without close,
    // minimise or resize controls while it runs modally.
    window->setStyleMask(window->styleMask() & ~(NSWindowStyleMaskClosable | NSWindowStyleMaskMiniaturizable |
                                                 NSWindowStyleMaskResizable));
    window->setTitlebarAppearsTransparent(true);
    window->setTitle(Localized("Import"));
    // The window's controller hears that it appeared once the modal run has shown it.
    DispatchQueue::main().async([controller] { controller->viewDidAppear(); });
    // Blocks until the modal session ends, which is why the viewDidAppear call has to be queued
    // before this line and not after it.
    NSApplication::shared()->runModal(window);
}

void QXAppDelegate::retryAll(const std::shared_ptr<void>&) {
    QXDownloadsController::shared()->retryAll();
}

void QXAppDelegate::showCustomIntegrationsConsole(const std::shared_ptr<void>&) {
    QXCustomIntegrationsPreferencesBaseViewController::ConsoleViewController::show();
}

void QXAppDelegate::registerForSettingsMenuAndTouchBarUpdates() {
    platform::assertMainThread();
    // The observers below report later changes only, so the menu and the Touch Bar are first
    // brought in line by hand.
    _updateSettingsMenuAndTouchBar();
    // Availability is asked once, here; the refresh run by the observers does not change whether
    // this item is enabled.
    if (_sendToOstrelPostprocessingMenuItem)
        _sendToOstrelPostprocessingMenuItem->setEnabled(QXOstrelIntegration::shared()->isAvailable());
    auto self = sharedAs<QXAppDelegate>();
    auto& center = NotificationCenter::defaultCenter();
    center.addObserver(self, &QXAppDelegate::_updateSettingsMenuAndTouchBar, PostprocessingOptionsDidChange);
    center.addObserver(self, &QXAppDelegate::_updateSettingsMenuAndTouchBar,
                       qualitySelectionPreferenceDidChange);
}

void QXAppDelegate::_updateSettingsMenuAndTouchBar() {
    _updateSettingsMenu();
    updateTouchBarPostprocessing();
}

// Sets the check marks from the stored preferences. Two groups share the menu and are told apart
// by tag: from firstPostprocessingTag to lastPostprocessingTag the offset is the option, elsewhere
// the tag itself is the quality. With a stored postprocessing value of 2, the item tagged
// firstPostprocessingTag + 2 is switched on and the others in that range off. Quality tags must
// therefore stay outside the range.
void QXAppDelegate::_updateSettingsMenu() {
    if (!_settingsMenu)
        return;
    auto postprocessing = static_cast<long>(QXPreferencesTavroCore::postprocessingPreference());
    auto quality = static_cast<long>(QXPreferencesTavroCore::qualitySelectionPreference());
    auto mark = [](bool on) { return on ? NSMenuItem::StateValue::on : NSMenuItem::StateValue::off; };
    for (const auto& item : _settingsMenu->items()) {
        if (item->isSeparatorItem())
            continue;
        auto tag = item->tag();
        // Postprocessing items get their mark even when disabled, while a disabled item outside
        // the range keeps the state it has.
        if (tag >= firstPostprocessingTag && tag <= lastPostprocessingTag)
            item->setState(mark(postprocessing == tag - firstPostprocessingTag));
        else if (item->isEnabled())
            item->setState(mark(tag == quality));
    }
}

// The preference is stored before anything else happens, because the menu refresh and the
// observers of the notification posted at the end read it back. The sender's title doubles as the
// confirmation text.
void QXAppDelegate::setQualitySelectionPreference(const std::shared_ptr<void>& sender) {
    platform::assertMainThread();
    auto item = senderAs<NSMenuItem>(sender);
    if (!item)
        return;
    auto preference = qualityPreference(item->tag());
    if (!preference)
        return;
    QXPreferences::shared()->perform(
        [&](QXPreferences&) { QXPreferencesTavroCore::setQualitySelectionPreference(*preference); });
    _updateSettingsMenu();
    QXSystemNotificationCenter::shared()->showNotification(
        QXSystemNotification::withConfirmationMessage(item->title(), "", qualityConfirmationIdentifier));
    NotificationCenter::defaultCenter().post(qualitySelectionPreferenceDidChange);
}

void QXAppDelegate::setPostprocessingOption(const std::shared_ptr<void>& sender) {
    platform::assertMainThread();
    auto item = senderAs<NSMenuItem>(sender);
    if (!item || item->tag() < firstPostprocessingTag || item->tag() > lastPostprocessingTag)
        return;
    // The range check above makes this cast depend only on the tags being laid out in enumerator
    // order: firstPostprocessingTag gives the option with value 0, the next tag the one with value
    // 1.
    auto option = static_cast<QXPostprocessingPreference>(item->tag() - firstPostprocessingTag);
    // Only a stored choice is confirmed; a refused one has shown its warning.
    if (setPostprocessingOptionTo(option))
        QXSystemNotificationCenter::shared()->showNotification(QXSystemNotification::withConfirmationMessage(
            item->title(), "", postprocessingConfirmationIdentifier));
}

// Returns whether the option was stored. Ostrel needs a preset; without one a warning is shown,
// the old preference stays and false is returned. On success the menu and the Touch Bar are
// refreshed here directly, so callers need not do it.
bool QXAppDelegate::setPostprocessingOptionTo(QXPostprocessingPreference option) {
    platform::assertMainThread();
    if (option == QXPostprocessingPreference::ostrel && !QXPreferencesTavroCore::ostrelPreset()) {
        QXSystemNotificationCenter::shared()->showNotification(QXSystemNotification::withIcon(
            NSImage::imageWithSystemSymbolName("exclamationmark.triangle", std::nullopt),
            Localized("No Ostrel preset set."), "", UUID().uuidString()));
        return false;
    }
    QXPreferencesTavroCore::setPostprocessingPreference(option);
    _updateSettingsMenu();
    updateTouchBarPostprocessing();
    return true;
}

// Holds the queue until the scheduled task fires. The first callback lifts the hold before it
// starts the downloads, while the second lifts it without starting anything. If no task comes
// back, the hold is never set, as no callback would be there to lift it.
void QXAppDelegate::delayedStart(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    auto task = SRDelayedStartController::scheduleDelayedStart(
        [] {
            const auto& queue = QXDownloadsController::shared();
            queue->setWaitsForDelayedStart(false);
            queue->startDownloads();
        },
        [] { QXDownloadsController::shared()->setWaitsForDelayedStart(false); },
        SRDelayedStartController::defaultTaskIdentifier);
    if (task)
        QXDownloadsController::shared()->setWaitsForDelayedStart(true);
}

void QXAppDelegate::showAboutWindow(const std::shared_ptr<void>&) {
    const auto& about = QXAboutWindowController::shared();
    about->setAcknowledgmentText(
        "This software uses libraries from the FFmpeg project under the LGPLv2.1.\n\n"
        "This software uses code of LAME licensed under LGPL.\n\n"
        "This software uses code of Vorbis licensed under BSD.\n\n"
        "This software uses code of OpenH264 licensed under BSD.");
    about->setDelegate(sharedAs<QXAppDelegate>());
    about->showWindow(nullptr);
}

void QXAppDelegate::startUserGuidedExtraction(const std::shared_ptr<void>&) {
    QXGuidedExtractionWindowController::show();
}

void QXAppDelegate::linkFilterWindowControllerOpenLinkInUserGuidedExtraction(QXLinkFilterWindowController&,
                                                                             const URL& link) {
    QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(link);
}
