/*
 * Waits a moment after a download ends, then puts the computer to sleep, quits the application, or
 * does both, as the preferences ask. Sleep is requested before quitting, since the process has to
 * be alive to ask for it.
 */
#include <ui/main_window/QXEndOfQueueCheck.h>

#include <AppKit/NSApplication.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <IOKit/IOPMLib.h>
#include <QXCore/QXLog.h>
#include <TavroCore/QXDownloadsController.h>
#include <TavroCore/QXPreferences+TavroCore.h>
#include <ui/preferences/QXPreferences+UI.h>

void QXEndOfQueueCheck::schedule(std::shared_ptr<QXDownloader> finishedDownloader) {
    // The block owns a share of the downloader, so perform can still read its conversion option if
    // the queue has dropped it during the delay.
    DispatchQueue::main().asyncAfter(
        DispatchTime::now() + 1.0,
        [finishedDownloader = std::move(finishedDownloader)] { perform(*finishedDownloader); });
}

void QXEndOfQueueCheck::perform(const QXDownloader& finishedDownloader) {
    platform::assertMainThread();
    const auto& engine = QXDownloadsController::shared();
    // An emptied queue passes: every download that is left finished without error.
    auto counts = engine->stateCounts();
    // One failed or unfinished download stops everything here: with three in total and two
    // succeeded, 2 differs from 3.
    if (counts.succeeded() != counts.total() || engine->isProcessingLinks())
        return;

    if (QXPreferencesUI::putComputerToSleepWhenDone()) {
        // A connection of zero means power management was not reached; the sleep is then skipped
        // and the quit below is still considered.
        if (auto connection = IOPMFindPowerManagement(kIOMainPortDefault)) {
            QXLog("The queue has finished: asking the computer to sleep");
            IOPMSleepSystem(connection);
            IOServiceClose(connection);
        }
    }

    if (!QXPreferencesTavroCore::quitWhenDone() || engine->isProcessingLinks())
        return;
    using Option = QXDownloader::PostProcessingOption;
    // A download's own option wins over the general preference, which counts only when the option
    // is followPreference.
    auto option = finishedDownloader.postprocessingOption();
    // The converter application may still be working on the last file: give it time.
    bool convertsWithOstrel =
        option == Option::ostrel ||
        (option == Option::followPreference &&
         QXPreferencesTavroCore::postprocessingPreference() == QXPostprocessingPreference::ostrel);
    QXLog("The queue has finished: quitting{}", convertsWithOstrel ? " in 6 seconds" : "");
    if (convertsWithOstrel)
        DispatchQueue::main().asyncAfter(DispatchTime::now() + 6.0,
                                         [] { NSApplication::shared()->terminate(); });
    else
        NSApplication::shared()->terminate();
}
