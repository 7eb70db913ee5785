// The launch sequence and the answers to re-opening the running application.
#include "QXAppDelegate.h"

#include "ui/intro/QXIntroWindowController.h"
#include "ui/preferences/QXPreferences+UI.h"
#include "ui/preferences/custom_integrations/CustomIntegrationsOnlineRegistry.h"
#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/status_bar/QXStatusBarItemView.h"
#include "ui/util/QXTavroDockProgress.h"

#include <Foundation/Bundle.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/NSMenu+QXCoreUI.h>
#include <Renovo/ZRUpdateProvider.h>
#include <TavroCore/QXCompletedDownloadsController.h>
#include <TavroCore/QXLinkFilterWindowController.h>
#include <TavroCore/QXOstrelIntegration.h>

// Settles the Dock icon before launching ends. The accessory policy means no Dock icon and no menu
// bar, so the menu-bar item is then the way into the application.
void QXAppDelegate::applicationWillFinishLaunching(const NSNotification&) {
    platform::assertMainThread();
    bool showsIconInDock = QXPreferencesUI::showIconInDock();
    NSApplication::shared()->setActivationPolicy(showsIconInDock
                                                     ? NSApplication::ActivationPolicy::regular
                                                     : NSApplication::ActivationPolicy::accessory);
    // Never without both the Dock icon and the menu-bar item.
    if (!showsIconInDock && !QXPreferences::shared()->boolean("QXShowTavroInMenuBar", true)) {
        QXPreferences::shared()->perform(
            [](QXPreferences& store) { store.setBoolean(true, "QXShowTavroInMenuBar"); });
        // Follows the stored change, so that the item is updated with the new value.
        QXStatusBarItem::shared()->updateVisibility();
    }
}

// The base class goes first, and the setup steps come before the introduction so that they are
// done while it is on screen. The main window is brought forward only after it.
void QXAppDelegate::applicationDidFinishLaunching(const NSNotification& notification) {
    platform::assertMainThread();
    SRAppDelegate::applicationDidFinishLaunching(notification);
    NSApplication::shared()->setServicesProvider(sharedAs<QXAppDelegate>());
    // The result is not used: the call is there to create the shared controller during launch.
    QXCompletedDownloadsController::shared();
    if (auto mainWindow = window()) {
        mainWindow->setDelegate(sharedAs<QXAppDelegate>());
        localize(*mainWindow, *Bundle::main());
    }
    setupSupport();
    setupPreferences();
    setupUserNotifications();
    setupUIFeedbackProvider();
    if (const auto& dockProgress = QXTavroDockProgress::tavroDockIconProgress(); dockProgress->showFlag())
        dockProgress->updateDockIcon();
    QXLinkFilterWindowController::setUserGuidedExtractionDelegate(sharedAs<QXAppDelegate>());
    if (QXAppSetup::isBetaBuild())
        ZRUpdateProvider::shared()->checkForUpdates(nullptr);
    updateMainMenuBar();
    QXOstrelIntegration::shared();
    // The introduction, when due, runs modally: what follows waits until it has closed.
    QXIntroWindowController::presentIfNecessary();
    // In menu-bar-only mode the main window stays hidden.
    if (QXPreferencesUI::showIconInDock())
        if (auto mainWindow = window())
            mainWindow->makeKeyAndOrderFront();
    registerForSettingsMenuAndTouchBarUpdates();
    // One-time warnings about interfering software, a second after launch.
    std::weak_ptr<QXAppDelegate> weak = sharedAs<QXAppDelegate>();
    // The block holds the delegate weakly, so waiting does not prolong its life, and it does
    // nothing if the delegate is gone. The call itself returns at once, so the registry below is
    // initialised before the warnings.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 1.0, [weak] {
        if (auto delegate = weak.lock()) {
            delegate->_detectAdLock();
            delegate->_detectLittleSnitchOrHandsOff();
        }
    });
    CustomIntegrationsOnlineRegistry::initialize();
}

// Answers a click on the Dock icon or a second start of the running application. Both arguments
// are ignored, and true lets AppKit go on with its default handling in either mode.
bool QXAppDelegate::applicationShouldHandleReopen(NSApplication&, bool) {
    platform::assertMainThread();
    if (QXPreferencesUI::showIconInDock()) {
        if (auto mainWindow = window())
            mainWindow->makeKeyAndOrderFront();
        return true;
    }
    // Menu-bar-only mode: the item's popover is the application's view of the queue.
    const auto& itemView = QXStatusBarItem::shared()->_itemView;
    // Toggling would close a popover that is already open, so re-opening the application only ever
    // shows the queue.
    if (!itemView->_popover->isShown())
        itemView->_togglePopover();
    return true;
}

bool QXAppDelegate::applicationOpenUntitledFile(NSApplication& application) {
    // A request for an untitled file counts as re-opening, since the application shows its queue
    // and not documents.
    return applicationShouldHandleReopen(application, !application.orderedWindows().empty());
}
