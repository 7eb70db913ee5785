/*
 * Shows the introduction in a modal window and records that it has been shown.
 * presentIfNecessary() decides by a stored flag, runModal() blocks in the modal session, and
 * skip(), the button's action, ends it. The window's texts also go to the application's presenter
 * as an alert whose answer clicks the same button, so both routes end in skip(). showsAgreement
 * must be set before the window is loaded, because loadWindow() picks the texts by it.
 */
#include "ui/intro/QXIntroWindowController.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>
#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/RunLoop.h>
#include <Foundation/UserDefaults.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCore/QXLog.h>
#include <QXCoreUI/NSView+QXCoreUI.h>

#include <algorithm>

namespace {

constexpr CGFloat width = 560;
constexpr CGFloat height = 360;

} // namespace

const std::shared_ptr<QXIntroWindowController>& QXIntroWindowController::shared() {
    platform::assertMainThread();
    // The lambda runs once and sets showsAgreement before anyone can ask for the window. The
    // pointer is never freed, so the controller is not destroyed among the statics at exit.
    static const auto& controller = *new std::shared_ptr<QXIntroWindowController>([] {
        auto made = std::make_shared<QXIntroWindowController>();
        made->showsAgreement = true;
        return made;
    }());
    return controller;
}

void QXIntroWindowController::presentIfNecessary() {
    platform::assertMainThread();
    auto defaults = UserDefaults::standard();
    auto arguments = ProcessInfo::processInfo()->arguments();
    // Starting with this argument shows the introduction even when the flag is set, which allows
    // it to be seen repeatedly.
    bool debugging = std::find(arguments.begin(), arguments.end(), debugArgument) != arguments.end();
    if (defaults->boolForKey(firstLaunchKey) && !debugging)
        return;
    // Returns after the modal session has ended, so the flag is stored once the window is
    // dismissed. If the process dies during the introduction, it appears again at the next launch.
    shared()->runModal();
    defaults->set(PropertyListValue(true), firstLaunchKey);
    defaults->synchronize();
}

void QXIntroWindowController::loadWindow() {
    // The style has a title bar but no close button, which could otherwise remove the window while
    // its modal session goes on.
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, width, height), NSWindowStyleMaskTitled,
                                             NSBackingStoreType::buffered, false);
    window->setTitle("Welcome to Tavro");
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, width, height));
    window->setContentView(content);

    _messageField = NSTextField::labelWithString(showsAgreement ? "Welcome to Tavro" : "Quick Start");
    // With a height of 360 the message starts at 280 and the text below it spans 90 to 260,
    // leaving a gap of 20. Changing one frame means checking the other.
    _messageField->setFrame(NSMakeRect(40, height - 80, width - 80, 28));
    _textField = NSTextField::labelWithString(
        showsAgreement ? "Tavro downloads video and audio from web sites. Paste or drop links on its window, "
                         "or open them with Tavro, and they join the queue. By continuing you accept the "
                         "licence agreement."
                       : "Paste or drop links on Tavro's window, or open them with Tavro, and they join the "
                         "queue.");
    _textField->setFrame(NSMakeRect(40, 90, width - 80, height - 190));
    _doneButton = std::make_shared<NSButton>();
    _doneButton->setTitle("Get Started");
    _doneButton->setKeyEquivalent("\r");
    _doneButton->setFrame(NSMakeRect(width - 160, 24, 120, 32));
    _doneButton->setTarget(sharedAs<QXIntroWindowController>(), &QXIntroWindowController::skip, "skip:");
    content->addSubview(_messageField);
    content->addSubview(_textField);
    content->addSubview(_doneButton);

    localize(*content, *Bundle::main());
    // The title belongs to the window and not to the content view, so it is looked up separately.
    window->setTitle(Localized(window->title()));
    _messageField->setStringValue(Localized(_messageField->stringValue()));
    _textField->setStringValue(Localized(_textField->stringValue()));
    setWindow(window);
}

void QXIntroWindowController::runModal() {
    platform::assertMainThread();
    // Asking for the window loads it if needed, which creates the fields and the button that the
    // callback below reads.
    auto introWindow = window();
    // Asked once the modal session runs, so that an answer given at once still ends it.
    std::weak_ptr<QXIntroWindowController> weak = sharedAs<QXIntroWindowController>();
    NSRunLoop::main().perform([weak] {
        auto self = weak.lock();
        // The window may have been dismissed before the run loop gets here, and then there is
        // nothing left to answer.
        if (!self || !self->window() || !self->window()->isVisible())
            return;
        platform::PresentedAlert alert;
        alert.messageText = self->_messageField->stringValue();
        alert.informativeText = self->_textField->stringValue();
        alert.alertStyle = NSAlert::Style::informational;
        alert.buttons = {{self->_doneButton->title(), self->_doneButton->keyEquivalent()}};
        std::weak_ptr<NSButton> button = self->_doneButton;
        // The alert has a single button, so the index of the answer is ignored. Clicking the real
        // button sends its action to skip(), just as a user's click does.
        NSApplication::shared()->presenter()->presentAlert(alert, [button](std::size_t) {
            if (auto done = button.lock())
                done->performClick();
        });
    });
    QXLog("Showing the introduction");
    // Blocks until skip() stops the session, which is why the alert has to be scheduled before
    // this line.
    NSApplication::shared()->runModal(introWindow);
}

void QXIntroWindowController::skip(const std::shared_ptr<void>&) {
    auto& application = NSApplication::shared();
    // Stops the session only if it belongs to this window; otherwise closing the introduction
    // could end another window's modal session.
    if (application->modalWindow() == window())
        application->stopModal();
    if (auto introWindow = window())
        introWindow->close();
}
