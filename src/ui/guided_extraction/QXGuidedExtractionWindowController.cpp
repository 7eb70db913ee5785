#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"

#include <AppKit/NSAlert.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/QXPreferences+TavroCore.h>

bool QXGuidedExtractionWindowController::windowShouldClose(NSWindow&) {
    if (_numberOfResults < 10 || !QXPreferencesTavroCore::warnWhenClosingUGEWithResults())
        return true;
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("There are multiple results that you haven't added to the queue yet. Do you "
                                    "want to close this window?"));
    alert->setInformativeText(Localized("Closing this window will discard those results."));
    alert->addButton(Localized("Close"));
    alert->addButton(Localized("Cancel"));
    return alert->runModal() == NSAlertFirstButtonReturn;
}
