/*
 * Builds the settings window lazily around a flat list of panes gathered from the sections. The
 * chosen pane is recorded apart from the window, so a selection can be made before the window is
 * loaded and takes effect in loadWindow().
 */
#include <QXCoreUI/QXPreferencePanesWindowController.h>

#include <QXCore/QXLocalizationCenter.h>

namespace {
// The function-local static is constructed on first use and starts out null, which is what
// shared() returns until a controller is created.
std::shared_ptr<QXPreferencePanesWindowController>& sharedSlot() {
    static std::shared_ptr<QXPreferencePanesWindowController> controller;
    return controller;
}
} // namespace

std::shared_ptr<QXPreferencePanesWindowController> QXPreferencePanesWindowController::shared() {
    return sharedSlot();
}

std::shared_ptr<QXPreferencePanesWindowController>
QXPreferencePanesWindowController::createSharedController(std::vector<QXPreferencePanesSection> sections) {
    auto controller = std::make_shared<QXPreferencePanesWindowController>(std::move(sections));
    // Replaces an earlier controller; that one lives on only while others hold it.
    sharedSlot() = controller;
    return controller;
}

std::shared_ptr<QXPreferencePanesWindowController>
QXPreferencePanesWindowController::make(std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes) {
    return createSharedController({QXPreferencePanesSection{std::move(panes), std::nullopt}});
}

QXPreferencePanesWindowController::QXPreferencePanesWindowController(
    std::vector<QXPreferencePanesSection> sections)
    : _sections(std::move(sections)) {
    for (const auto& section : _sections)
        _panes.insert(_panes.end(), section.panes.begin(), section.panes.end());
    // With no panes at all the selection stays null, and loadWindow() then leaves the window
    // without content.
    if (!_panes.empty())
        _selectedPane = _panes.front();
}

void QXPreferencePanesWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 640, 480));
    window->setTitle(Localized("Settings"));
    if (_selectedPane)
        window->setContentViewController(_selectedPane);
    setWindow(window);
}

std::shared_ptr<QXPreferencePaneViewController>
QXPreferencePanesWindowController::selectPane(const std::string& identifier) {
    // When two panes share an identifier, the earlier one wins. An unknown identifier leaves the
    // selection as it was.
    for (const auto& pane : _panes)
        if (pane->paneIdentifier() == identifier) {
            _selectedPane = pane;
            if (isWindowLoaded())
                window()->setContentViewController(pane);
            return pane;
        }
    return nullptr;
}
