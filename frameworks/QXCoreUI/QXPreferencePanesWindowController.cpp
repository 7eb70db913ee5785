#include <QXCoreUI/QXPreferencePanesWindowController.h>

#include <QXCore/QXLocalizationCenter.h>

namespace {
std::shared_ptr<QXPreferencePanesWindowController>& sharedSlot() {
    static std::shared_ptr<QXPreferencePanesWindowController> controller;
    return controller;
}
} // namespace

std::shared_ptr<QXPreferencePanesWindowController> QXPreferencePanesWindowController::shared() {
    return sharedSlot();
}

std::shared_ptr<QXPreferencePanesWindowController>
QXPreferencePanesWindowController::make(std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes) {
    auto controller = std::make_shared<QXPreferencePanesWindowController>(std::move(panes));
    sharedSlot() = controller;
    return controller;
}

QXPreferencePanesWindowController::QXPreferencePanesWindowController(
    std::vector<std::shared_ptr<QXPreferencePaneViewController>> panes)
    : _panes(std::move(panes)) {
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
    for (const auto& pane : _panes)
        if (pane->paneIdentifier() == identifier) {
            _selectedPane = pane;
            if (isWindowLoaded())
                window()->setContentViewController(pane);
            return pane;
        }
    return nullptr;
}
