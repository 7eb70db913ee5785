#include <SornelUI/SRSupportDialogWindowController.h>

#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>

const std::shared_ptr<SRSupportDialogWindowController>& SRSupportDialogWindowController::shared() {
    static const std::shared_ptr<SRSupportDialogWindowController> controller =
        std::make_shared<SRSupportDialogWindowController>();
    return controller;
}

void SRSupportDialogWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 600, 460));
    window->setTitle(Localized("Support"));
    setWindow(window);
}

void SRSupportDialogWindowController::showWindow(const std::shared_ptr<NSViewController>& pane,
                                                 const std::string& message,
                                                 bool allowsSendingUnmodifiedMessage) {
    platform::assertMainThread();
    _requests.push_back({pane, message, allowsSendingUnmodifiedMessage});
    if (pane)
        window()->setContentViewController(pane);
    NSWindowController::showWindow(nullptr);
}
