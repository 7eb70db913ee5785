/*
 * Turns an alert into a plain description for the application's presenter and turns the chosen
 * button's index back into a modal response. A modal run waits on a session that the presenter's
 * callback ends; a sheet is attached to its parent first, and the callback ends that sheet, which
 * in turn calls the completion handler.
 */
#include <AppKit/NSAlert.h>

#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

namespace {

platform::PresentedAlert describe(const NSAlert& alert, std::shared_ptr<NSWindow> sheetParent,
                                  const std::shared_ptr<NSWindow>& panel = nullptr) {
    platform::PresentedAlert presented;
    presented.messageText = alert.messageText();
    presented.informativeText = alert.informativeText();
    presented.alertStyle = alert.alertStyle();
    for (const auto& button : alert.buttons())
        presented.buttons.push_back(
            {button->title(), button->keyEquivalent(), button->hasDestructiveAction()});
    presented.accessoryView = alert.accessoryView();
    // The description shares the alert's own check box, created here if needed, so a state changed
    // while answering can be read from the alert afterwards.
    if (alert.showsSuppressionButton())
        presented.suppressionButton = const_cast<NSAlert&>(alert).suppressionButton();
    presented.sheetParent = std::move(sheetParent);
    // The rectangle is filled in only when this alert's panel is the sheet attached to the parent;
    // otherwise it keeps its default.
    if (presented.sheetParent && presented.sheetParent->attachedSheet() == panel)
        presented.sheetRect = presented.sheetParent->attachedSheetRect();
    return presented;
}

// Index 0 gives NSAlertFirstButtonReturn and index 2 gives that value plus 2, following the order
// of addButton calls.
NSModalResponse responseForButton(std::size_t index) {
    return NSAlertFirstButtonReturn + static_cast<long>(index);
}

} // namespace

std::shared_ptr<NSButton> NSAlert::addButton(const std::string& title) {
    auto button = std::make_shared<NSButton>(title);
    // Position is tested before title, so a first button titled "Cancel" gets Return, not Escape.
    if (_buttons.empty())
        button->setKeyEquivalent("\r");
    else if (title == "Cancel")
        button->setKeyEquivalent("\033");
    _buttons.push_back(button);
    return button;
}

const std::shared_ptr<NSButton>& NSAlert::suppressionButton() {
    if (!_suppressionButton) {
        _suppressionButton = std::make_shared<NSButton>("Do not show this message again");
        _suppressionButton->setButtonType(NSButton::ButtonType::switchButton);
    }
    return _suppressionButton;
}

void NSAlert::addDefaultButtonIfNone() {
    if (_buttons.empty())
        addButton("OK");
}

const std::shared_ptr<NSWindow>& NSAlert::window() {
    if (!_window)
        _window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 420, 150));
    return _window;
}

NSModalResponse NSAlert::runModal() {
    platform::assertMainThread();
    addDefaultButtonIfNone();
    auto app = NSApplication::shared();
    auto session = std::make_shared<NSApplication::ModalSession>();
    app->presenter()->presentAlert(describe(*this, nullptr), [app, session](std::size_t index) {
        app->endModalSession(session, responseForButton(index));
    });
    // The presenter may answer before presentAlert returns; the session is then already done and
    // no modal loop is entered.
    if (session->done)
        return session->response;
    return app->runModalSession(session);
}

void NSAlert::beginSheetModal(const std::shared_ptr<NSWindow>& parent,
                              std::function<void(NSModalResponse)> completionHandler) {
    platform::assertMainThread();
    if (!parent) {
        auto response = runModal();
        if (completionHandler)
            DispatchQueue::main().async(
                [handler = std::move(completionHandler), response] { handler(response); });
        return;
    }
    addDefaultButtonIfNone();
    // The completion lambda holds this reference to keep the alert alive for the sheet. The alert
    // must be owned by a shared_ptr, or shared_from_this throws.
    auto self = shared_from_this();
    auto panel = window();
    parent->beginSheet(panel, [self, handler = std::move(completionHandler)](NSModalResponse response) {
        if (handler)
            handler(response);
    });
    // Held weakly so that a pending answer does not keep the parent alive; if the window is gone,
    // the answer is dropped.
    std::weak_ptr<NSWindow> weakParent = parent;
    NSApplication::shared()->presenter()->presentAlert(describe(*this, parent, panel),
                                                       [weakParent, panel](std::size_t index) {
                                                           if (auto p = weakParent.lock())
                                                               p->endSheet(panel, responseForButton(index));
                                                       });
}
