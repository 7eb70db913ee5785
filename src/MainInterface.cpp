// The main interface: the objects the application's main interface file holds, built and
// connected when the application starts.
#include "QXAppDelegate.h"
#include "ui/main_window/QXProgressManager.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSButton.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSWindow.h>

namespace {

std::vector<std::shared_ptr<void>> buildMainInterface(NSApplication& application) {
    auto delegate = QXAppDelegate::make();
    auto window = std::make_shared<NSWindow>(NSMakeRect(0, 0, 800, 600));
    window->setTitle("Tavro");
    auto mainMenu = std::make_shared<NSMenu>();

    delegate->setWindow(window);
    delegate->_historyButton = std::make_shared<NSButton>();
    delegate->_supportButton = std::make_shared<NSButton>();
    delegate->_searchButton = std::make_shared<NSButton>();
    delegate->_searchButton->setTarget(delegate, &QXAppDelegate::search, "search:");
    delegate->_statusBarView = std::make_shared<NSView>();
    delegate->_settingsMenu = std::make_shared<NSMenu>();
    // The engine's events reach the interface through the progress manager, which the
    // main window's queue list creates; it is the engine's delegate from here on.
    QXProgressManager::shared();
    application.setDelegate(delegate);
    application.setMainMenu(mainMenu);
    delegate->awakeFromNib();
    return {delegate, window, mainMenu};
}

const bool registered = (NSApplication::registerMainInterface(buildMainInterface), true);

} // namespace
