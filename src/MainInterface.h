#pragma once

#include <memory>
#include <vector>

class NSApplication;
class NSButton;
class NSMenu;
class QXAppDelegate;
class QXDropZoneView;
class QXMainWindow;
class QXMainWindowQueueManager;

// What the application's main interface file holds, built and connected in code.
namespace MainInterface {

struct MainWindow {
    std::shared_ptr<QXMainWindow> window;
    std::shared_ptr<QXMainWindowQueueManager> queueManager;
    std::shared_ptr<QXDropZoneView> canvas;
    std::shared_ptr<NSButton> supportButton;
};

// The main window with its view tree and its queue controller, set up; creating the
// controller creates the progress manager, the engine's delegate from then on.
MainWindow buildMainWindow();

// The main menu with an item for every command of the application, connected to the
// delegate, which gets its outlets into the menu (the quick settings, the internal item,
// the converter item). The delegate's main window and open-links sheet are connected first.
std::shared_ptr<NSMenu> buildMainMenu(const std::shared_ptr<QXAppDelegate>& delegate);

// The delegate, the main window, the open-links sheet and the main menu, connected as the
// delegate's outlets and woken; the objects to keep for the run.
std::vector<std::shared_ptr<void>> build(NSApplication& application);

} // namespace MainInterface
