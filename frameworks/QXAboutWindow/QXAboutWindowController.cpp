/*
 * Builds the About window in code and keeps its texts readable as plain text. The acknowledgments
 * may be set before or after the window exists: the stored string fills the label on loading, and
 * a later change goes to the live label. Showing the window passes its text to the presenter when
 * it goes from hidden to visible. The support button leads through the controller to the delegate.
 */
#include <QXAboutWindow/QXAboutWindowController.h>

#include <AppKit/NSApplication.h>
#include <AppKit/Presenter.h>
#include <Foundation/Bundle.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>

namespace {

// The fallback covers both a missing key and a value that is not a string.
std::string infoString(const char* key, const std::string& fallback) {
    auto value = Bundle::main()->objectForInfoDictionaryKey(key);
    return value && value->stringValue() ? *value->stringValue() : fallback;
}

} // namespace

// The controller must be owned by a shared_ptr, because sharedAs is used for the button's target
// and for the weak capture.
const std::shared_ptr<QXAboutWindowController>& QXAboutWindowController::shared() {
    static const auto controller = std::make_shared<QXAboutWindowController>();
    return controller;
}

void QXAboutWindowController::loadWindow() {
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 420, 320),
                                             NSWindowStyleMaskTitled | NSWindowStyleMaskClosable,
                                             NSBackingStoreType::buffered, false);
    auto name = infoString("CFBundleName", "Tavro");
    window->setTitle(Localized("About %@", name));
    auto content = std::make_shared<NSView>(NSMakeRect(0, 0, 420, 320));
    auto nameField = NSTextField::labelWithString(name);
    nameField->setFrame(NSMakeRect(20, 270, 380, 24));
    auto versionField = NSTextField::labelWithString(Localized(
        "Version %@ (%@)", infoString("CFBundleShortVersionString", ""), infoString("CFBundleVersion", "")));
    versionField->setFrame(NSMakeRect(20, 246, 380, 18));
    auto acknowledgmentField = NSTextField::labelWithString(_acknowledgmentText);
    acknowledgmentField->setFrame(NSMakeRect(20, 60, 380, 176));
    auto supportButton = std::make_shared<NSButton>(Localized("Support"));
    supportButton->setFrame(NSMakeRect(300, 16, 100, 28));
    supportButton->setTarget(sharedAs<QXAboutWindowController>(), &QXAboutWindowController::_showSupport,
                             "_showSupport:");
    for (const auto& view :
         std::vector<std::shared_ptr<NSView>>{nameField, versionField, acknowledgmentField, supportButton})
        content->addSubview(view);
    window->setContentView(content);
    // These references are weak because the view tree owns the controls; users lock them and skip
    // what is gone.
    _nameField = nameField;
    _versionField = versionField;
    _acknowledgmentField = acknowledgmentField;
    _supportButton = supportButton;
    setWindow(window);
}

// Before loadWindow has run, the lock fails and just the stored string changes; loadWindow reads
// it later.
void QXAboutWindowController::setAcknowledgmentText(std::string text) {
    _acknowledgmentText = std::move(text);
    if (auto field = _acknowledgmentField.lock())
        field->setStringValue(_acknowledgmentText);
}

std::string QXAboutWindowController::windowText() {
    // Asking for the window first gets it loaded, so that the fields below are set.
    window();
    std::string text;
    // Empty texts are left out, so with no acknowledgments the button's line follows the version
    // directly.
    for (const auto& weak : {_nameField, _versionField, _acknowledgmentField})
        if (auto field = weak.lock(); field && !field->stringValue().empty())
            text += field->stringValue() + "\n";
    if (auto button = _supportButton.lock())
        text += "[" + button->title() + "]\n";
    return text;
}

void QXAboutWindowController::showWindow(const std::shared_ptr<void>& sender) {
    platform::assertMainThread();
    const auto& shown = window();
    // Read before the base class shows the window; afterwards it would be true in either case, and
    // the text would not be presented.
    bool wasVisible = shown && shown->isVisible();
    NSWindowController::showWindow(sender);
    if (shown && !wasVisible) {
        // The weak capture keeps the presenter's callback from extending the controller's life;
        // once it is gone, the callback yields an empty string.
        std::weak_ptr<QXAboutWindowController> weak = sharedAs<QXAboutWindowController>();
        NSApplication::shared()->presenter()->presentWindowContent(*shown, [weak] {
            auto self = weak.lock();
            return self ? self->windowText() : std::string();
        });
    }
}

void QXAboutWindowController::_showSupport(const std::shared_ptr<void>&) {
    if (auto d = delegate())
        d->showSupport();
}
