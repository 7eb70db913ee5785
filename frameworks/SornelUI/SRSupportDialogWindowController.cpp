/*
 * Keeps the one support dialog, its panes and the requests to show it. The window is built on
 * first use and opens on the first pane unless a request names another. Warnings and the vacation
 * notice are worked out afresh on each call rather than stored.
 */
#include <SornelUI/SRSupportDialogWindowController.h>

#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <SornelUI/SRDefaultVacationWarningViewController.h>

const std::shared_ptr<SRSupportDialogWindowController>& SRSupportDialogWindowController::shared() {
    // The pointer is allocated and never deleted, so the controller stays valid while other static
    // objects are destroyed at exit.
    static const std::shared_ptr<SRSupportDialogWindowController>& controller =
        *new std::shared_ptr<SRSupportDialogWindowController>(
            std::make_shared<SRSupportDialogWindowController>());
    return controller;
}

void SRSupportDialogWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 600, 460));
    window->setTitle(Localized("Support"));
    // The panes are read only here, so they must be set before the window loads to provide its
    // first content.
    if (!_supportControllers.empty())
        window->setContentViewController(_supportControllers.front());
    setWindow(window);
}

void SRSupportDialogWindowController::showWindow(const std::shared_ptr<NSViewController>& pane,
                                                 const std::string& message,
                                                 bool allowsSendingUnmodifiedMessage) {
    platform::assertMainThread();
    _requests.push_back({pane, message, allowsSendingUnmodifiedMessage});
    // Without a pane the window keeps what it shows, which on a later request may be the pane of
    // an earlier one.
    if (pane)
        window()->setContentViewController(pane);
    NSWindowController::showWindow(nullptr);
}

std::shared_ptr<NSViewController> SRSupportDialogWindowController::selectedSupportController() {
    // Checking first keeps a mere question from loading the window.
    return isWindowLoaded() ? window()->contentViewController() : nullptr;
}

std::vector<SRSettingsWarning> SRSupportDialogWindowController::settingsWarnings() const {
    // The dialog holds the provider weakly; this strong copy keeps it alive during the call.
    auto provider = settingsWarningsProvider();
    return provider ? provider->potentiallyMisconfiguredSettings() : std::vector<SRSettingsWarning>{};
}

std::shared_ptr<NSViewController> SRSupportDialogWindowController::vacationWarningViewController() const {
    auto now = Date::now();
    // Where ranges overlap, the first in the set's order that contains now supplies the notice.
    for (const auto& range : _knownVacationDateRanges)
        if (range.contains(now)) {
            if (_customVacationWarningViewControllerClass)
                return _customVacationWarningViewControllerClass(range);
            return std::make_shared<SRDefaultVacationWarningViewController>(
                range, "SRDefaultVacationWarningViewController");
        }
    return nullptr;
}
