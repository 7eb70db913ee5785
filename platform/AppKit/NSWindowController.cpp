/*
 * Ties a window and its controller to each other and builds the window on first use.
 */
#include <AppKit/NSWindowController.h>

const std::shared_ptr<NSWindow>& NSWindowController::window() {
    if (!_window && !_loading) {
        // While set, a window() call from inside loadWindow() returns the still empty pointer
        // instead of recursing.
        _loading = true;
        loadWindow();
        _loading = false;
        if (_window)
            windowDidLoad();
    }
    return _window;
}

void NSWindowController::setWindow(std::shared_ptr<NSWindow> window) {
    if (_window)
        _window->_windowController.reset();
    _window = std::move(window);
    if (_window)
        _window->_windowController = sharedAs<NSWindowController>();
}

void NSWindowController::showWindow(const std::shared_ptr<void>&) {
    if (auto& w = window())
        w->makeKeyAndOrderFront();
}

void NSWindowController::close() {
    if (_window)
        _window->close();
}
