#include "ui/guided_extraction/QXGuidedExtractionWindowController.h"

#include <AppKit/NSAlert.h>
#include <QXCore/QXLocalizationCenter.h>
#include <TavroCore/QXPreferences+TavroCore.h>

bool QXGuidedExtractionWindowController::windowShouldClose(NSWindow&) {
    if (_numberOfResults < 10 || !QXPreferencesTavroCore::warnWhenClosingUGEWithResults())
        return true;
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(
        Localized("There are multiple results that you haven't added to the queue yet. Do you "
                  "want to close this window?"));
    alert->setInformativeText(Localized("Closing this window will discard those results."));
    alert->addButton(Localized("Close"));
    alert->addButton(Localized("Cancel"));
    return alert->runModal() == NSAlertFirstButtonReturn;
}

void QXGuidedExtractionWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 1100, 700));
    window->setTitle(Localized("User-Guided Extraction"));
    setWindow(window);
}

const std::shared_ptr<QXGuidedExtractionWindowController>&
QXGuidedExtractionWindowController::sharedController() {
    if (!_shared)
        _shared = std::make_shared<QXGuidedExtractionWindowController>();
    return _shared;
}

void QXGuidedExtractionWindowController::show() {
    sharedController()->showWindow(nullptr);
}

void QXGuidedExtractionWindowController::openURLInUserGuidedExtraction(const URL& url) {
    auto& controller = sharedController();
    controller->_loadedURL = url;
    controller->window()->makeKeyAndOrderFront(nullptr);
}
