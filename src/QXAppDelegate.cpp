/*
 * Carries the delegate from creation to termination. Both make functions construct the object and
 * then run _innerInit, which prepares storage and the engine's user interface hooks; awakeFromNib
 * later publishes the instance for sharedDelegate and starts following appearance changes. On
 * quitting, applicationShouldTerminate puts its questions one after another and saves the
 * unfinished downloads only when none of them stops it. The temporary folder is emptied at
 * creation and removed at termination, so nothing in it carries over to the next run.
 */
#include "QXAppDelegate.h"

#include "QXTavroApplicationStateProvider.h"
#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"
#include "ui/util/QXLaunchQueueResetter.h"
#include "utils/SandboxMigration.h"

#include <AppKit/NSAlert.h>
#include <Foundation/Bundle.h>
#include <Foundation/FileManager.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXLocalizationCenter.h>
#include <Renovo/ZRUpdateProvider.h>
#include <TavroCore/QXDownloader.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPathUtilities.h>
#include <TavroCore/UIRequestManager.h>

namespace {

// The slot is weak and does not keep the delegate alive. sharedDelegate therefore returns null
// before awakeFromNib has filled it and again after the delegate is destroyed.
std::weak_ptr<QXAppDelegate>& sharedSlot() {
    static std::weak_ptr<QXAppDelegate> delegate;
    return delegate;
}

// Asks application-modally with "Cancel" first (the default) and "Quit"; true for Quit.
bool askToQuit(const std::string& message, const std::string& informative) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized(message));
    alert->setInformativeText(Localized(informative));
    alert->addButton(Localized("Cancel"));
    alert->addButton(Localized("Quit"));
    // AppKit numbers the buttons in the order they were added, so "Quit" is the second. Swapping
    // the two addButton calls would reverse the answer.
    return alert->runModal() == NSAlertSecondButtonReturn;
}

void recreateTemporaryFolder() {
    auto folder = QXPathUtilities::temporaryDirectoryURL().path();
    auto fileManager = FileManager::defaultManager();
    // Removal and creation have separate try blocks, so a folder that does not exist yet fails to
    // be removed but is still created.
    try {
        fileManager->removeItem(folder);
    } catch (const NSError&) {
    }
    try {
        fileManager->createDirectory(folder, true);
    } catch (const NSError&) {
    }
}

} // namespace

std::shared_ptr<QXAppDelegate> QXAppDelegate::sharedDelegate() {
    return sharedSlot().lock();
}

QXAppDelegate::QXAppDelegate(Token) : _searchPopover(std::make_shared<NSPopover>()) {
    QXLocalizationCenter::shared()->registerBundle(Bundle::main()->resourcePath(), "com.quarnby.tavro");
}

QXAppDelegate::QXAppDelegate(Token, const NSCoder& coder)
    : SRAppDelegate(coder), _searchPopover(std::make_shared<NSPopover>()) {}

std::shared_ptr<QXAppDelegate> QXAppDelegate::make() {
    auto delegate = std::make_shared<QXAppDelegate>(Token{});
    delegate->_innerInit();
    return delegate;
}

std::shared_ptr<QXAppDelegate> QXAppDelegate::make(const NSCoder& coder) {
    // Checked before construction, because a constructor could not report the failure by returning
    // null.
    if (!SRAppDelegate::canDecode(coder))
        return nullptr;
    auto delegate = std::make_shared<QXAppDelegate>(Token{}, coder);
    delegate->_innerInit();
    return delegate;
}

void QXAppDelegate::_innerInit() {
    SandboxMigration().performIfNecessary();
    QXLaunchQueueResetter::checkForOptionKeyHeldDownOrPreviousCrash();
    UIRequestManager::shared()->setFeedbackProvider(TavroCoreUIProvider::shared());
    if (QXAppSetup::isRunningInDebugMode())
        QXDownloader::performSelfTest();
    // Clears files left by a run that ended without reaching applicationWillTerminate, such as a
    // crash.
    recreateTemporaryFolder();
}

void QXAppDelegate::awakeFromNib() {
    _updateAppearance();
    // The observer holds the delegate weakly. A strong pointer would form a cycle, since the
    // delegate itself owns the observation.
    std::weak_ptr<QXAppDelegate> weak = sharedAs<QXAppDelegate>();
    _appearanceObservation = NotificationCenter::defaultCenter().addObserver(
        SRAppDelegate::AppearanceSettingsDidChange, nullptr, nullptr, [weak](const NSNotification&) {
            if (auto delegate = weak.lock())
                delegate->_updateAppearance();
        });
    QXAppSetup::setApplicationStateProvider(std::make_shared<QXTavroApplicationStateProvider>());
    // The first delegate to wake stays the shared one for as long as it lives; a later instance
    // does not replace it.
    if (!sharedSlot().lock())
        sharedSlot() = sharedAs<QXAppDelegate>();
}

// A null appearance makes a view or window inherit from its surroundings. The checks allow for
// outlets that are not connected and for a window that does not exist.
void QXAppDelegate::_updateAppearance() {
    if (_historyButton)
        _historyButton->setAppearance(nullptr);
    if (_supportButton)
        _supportButton->setAppearance(nullptr);
    if (auto mainWindow = window())
        mainWindow->setAppearance(nullptr);
}

bool QXAppDelegate::_confirmQuit() {
    // The first paused, downloading or postprocessing item triggers the question and its answer is
    // final, so the user is asked at most once. If there is none, quitting goes ahead without a
    // question.
    for (const auto& downloader : QXDownloadsController::shared()->downloaders()) {
        auto state = downloader->state();
        if (state == QXDownloader::State::paused || state == QXDownloader::State::downloading ||
            state == QXDownloader::State::postprocessing)
            return askToQuit("There are still some downloads in progress. Do you really want to quit?",
                             "The downloads cannot be resumed and will hence be aborted.");
    }
    return true;
}

// The order matters: every step that can cancel comes before the saving, and the superclass gives
// the final reply.
NSApplication::TerminateReply QXAppDelegate::applicationShouldTerminate(NSApplication& application) {
    platform::assertMainThread();
    if (!_confirmQuit())
        return NSApplicationTerminateReply::terminateCancel;

    if (auto extraction = QXGuidedExtractionWindowController::_shared) {
        // The extraction may still be adding links; let it finish while events go on.
        while (extraction->_isAddingLinksToQueue)
            NSRunLoop::current().run(Date::now() + 0.1);
        // windowShouldClose is called directly for its answer; this line does not close the window
        // itself.
        if (auto extractionWindow = extraction->window();
            extractionWindow && !extraction->windowShouldClose(*extractionWindow))
            return NSApplicationTerminateReply::terminateCancel;
    }

    // The question is asked only if the updater is busy, because the second operand is not
    // evaluated otherwise.
    if (ZRUpdateProvider::shared()->isCurrentlyDownloadingOrInstallingUpdate() &&
        !askToQuit(
            "There is an update in progress. Do you really want to quit?",
            "Tavro is either currently checking for available updates, or downloading an update. If you "
            "quit, the downloaded update will be discarded."))
        return NSApplicationTerminateReply::terminateCancel;

    QXDownloadsController::shared()->saveUnfinishedDownloads();
    return SRAppDelegate::applicationShouldTerminate(application);
}

void QXAppDelegate::applicationWillTerminate(const NSNotification&) {
    try {
        FileManager::defaultManager()->removeItem(QXPathUtilities::temporaryDirectoryURL().path());
    } catch (const NSError&) {
    }
}

NSRect QXAppDelegate::windowWillPositionSheet(NSWindow& window, NSWindow&, NSRect) {
    // Places the sheet 22 points below the window's top edge with a margin of 5 on each side. A
    // window of 800 by 600 gives x 5, y 578 and width 790; the height of 0 makes the rectangle a
    // line from which the sheet emerges.
    auto frame = window.frame();
    return NSMakeRect(5.0, frame.size.height - 22.0, frame.size.width - 10.0, 0);
}
