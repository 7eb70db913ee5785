/*
 * Holds one process-wide debug flag and the menu that flips it. Choosing the menu item runs
 * toggleLogging, which changes the flag through setIsLoggingEnabled and then redraws the tick from
 * it. installDebugMenu hangs the menu built by createDebugMenu under the main menu, so the main
 * menu must exist before it is called.
 */
#include <QXCore/QXDebugLog.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <QXCore/QXAppSetup.h>
#include <QXCore/QXLog.h>

namespace {

std::atomic<bool>& loggingEnabled() {
    static std::atomic<bool> enabled{false};
    return enabled;
}

// The target of the menu's switch; its items hold it weakly, so it lives for the process.
class DebugMenuTarget final : public NSObject {
public:
    void toggleLogging(const std::shared_ptr<void>& sender) {
        QXDebugLog::setIsLoggingEnabled(!QXDebugLog::isLoggingEnabled());
        // A sender that is no menu item still flips the flag; just the tick is skipped.
        if (auto item = senderAs<NSMenuItem>(sender))
            item->setState(QXDebugLog::isLoggingEnabled() ? NSMenuItem::StateValue::on
                                                          : NSMenuItem::StateValue::off);
    }
};

} // namespace

bool QXDebugLog::isLoggingEnabled() {
    return loggingEnabled().load();
}

void QXDebugLog::setIsLoggingEnabled(bool enabled) {
    loggingEnabled().store(enabled);
    // Switching off leaves QXLogger as it is, so the application's log keeps running.
    if (enabled)
        QXLogger::setEnabled(true);
}

std::shared_ptr<NSMenu> QXDebugLog::createDebugMenu() {
    static const auto target = std::make_shared<DebugMenuTarget>();
    auto menu = std::make_shared<NSMenu>(debugMenuTitle);
    auto toggle = std::make_shared<NSMenuItem>(
        loggingItemTitle, Selector("toggleLogging:", &DebugMenuTarget::toggleLogging), "");
    toggle->setTarget(target);
    toggle->setState(isLoggingEnabled() ? NSMenuItem::StateValue::on : NSMenuItem::StateValue::off);
    menu->addItem(toggle);
    return menu;
}

void QXDebugLog::installDebugMenu() {
    const auto& mainMenu = NSApplication::shared()->mainMenu();
    if (!mainMenu || !(QXAppSetup::isRunningInDebugMode() || isLoggingEnabled()))
        return;
    // An item with this title and a submenu counts as already installed, so a repeated call adds
    // nothing.
    for (const auto& item : mainMenu->items())
        if (item->title() == debugMenuTitle && item->submenu())
            return;
    auto holder = std::make_shared<NSMenuItem>(debugMenuTitle);
    holder->setSubmenu(createDebugMenu());
    mainMenu->addItem(holder);
}
