/*
 * Decides at launch whether the saved download queue is kept or reset. The Option key is looked at
 * first and the crash record only when the key is up, so at most one alert appears. Agreeing to
 * the reset sets the static flag resetQueueOnLoad, and this has to happen before the final call
 * that restores or resets the queue.
 */
#include "ui/util/QXLaunchQueueResetter.h"

#include "QXAppDelegate.h"

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <Foundation/Bundle.h>
#include <Foundation/DispatchQueue.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSEvent+QXCoreUI.h>
#include <SornelUI/QXPreferences+SornelUI.h>
#include <TavroCore/QXDownloadsController.h>

namespace {

// The address users report crashes to: a setting of the build, in the main bundle's
// information.
std::string supportEmailAddress() {
    // A missing entry, or one that is not a string, falls through to the built-in address.
    if (auto value = Bundle::main()->objectForInfoDictionaryKey("QXSupportEmailAddress"))
        if (const auto* text = value->stringValue())
            return *text;
    return "support@quarnby.com";
}

std::shared_ptr<NSAlert> makeAlert(const std::string& message, const std::string& informative,
                                   const std::string& resetTitle) {
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(message);
    alert->setInformativeText(informative);
    // The order of the buttons is part of the contract: "Cancel" comes first and the reset second,
    // so the caller recognises a reset by NSAlertSecondButtonReturn.
    alert->addButton(Localized("Cancel"));
    alert->addButton(resetTitle)->setHasDestructiveAction(true);
    return alert;
}

void bringApplicationBackAfterReset() {
    // The delays add up: the application is deactivated after 3 seconds and activated again 1
    // second later, about 4 seconds after this call, which itself returns at once. The delegate
    // and its window are looked up when the inner block runs, and either may be absent.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + 3.0, [] {
        NSApp()->deactivate();
        DispatchQueue::main().asyncAfter(DispatchTime::now() + 1.0, [] {
            NSApp()->activate(true);
            if (auto delegate = QXAppDelegate::sharedDelegate())
                if (auto window = delegate->window())
                    window->makeKeyAndOrderFront();
        });
    });
}

} // namespace

void QXLaunchQueueResetter::checkForOptionKeyHeldDownOrPreviousCrash() {
    std::shared_ptr<NSAlert> alert;
    if (QXEvent::isOptionKeyDown()) {
        alert = makeAlert(Localized("Do you want to reset the download queue?"),
                          Localized("You have been holding the Option key during Tavro's launch, which is why you "
                                    "are getting this dialog. It is useful if your download queue includes a "
                                    "download that causes Tavro to crash, which makes it impossible to launch Tavro."),
                          Localized("Reset"));
    } else if (QXPreferencesSornelUI::lastLaunchDidCrash() && QXPreferencesSornelUI::numberOfConsecutiveCrashes() >= 3) {
        // Both conditions must hold: after a crash, a count of 2 shows no alert and a count of 3
        // does.
        alert = makeAlert(Localized("Tavro detected that it's been crashing a lot on you lately. If this is caused by "
                                    "something that's saved in the queue, the queue can be reset now."),
                          Localized("If you are experiencing crashes of Tavro, please report them to %@.",
                                    supportEmailAddress()),
                          Localized("Reset Queue"));
    }
    // Cancelling does not clear the flag, it only leaves it as it was.
    if (alert && alert->runModal() == NSAlertSecondButtonReturn)
        QXDownloadsController::resetQueueOnLoad = true;

    // Tests the flag and not the answer, so a reset already asked for before this method ran is
    // covered too. The blocks are only scheduled here, and the restore below does not wait for
    // them.
    if (QXDownloadsController::resetQueueOnLoad)
        bringApplicationBackAfterReset();
    QXDownloadsController::shared()->restorePreviousSessionOrResetQueue();
}
