#pragma once

#include <AppKit/NSResponder.h>
#include <AppKit/NSWindow.h>

#include <memory>

// Owns a window that it builds on first use: window() calls loadWindow() and then
// windowDidLoad().
class NSWindowController : public NSResponder {
public:
    NSWindowController() = default;

    const std::shared_ptr<NSWindow>& window();
    void setWindow(std::shared_ptr<NSWindow> window);
    bool isWindowLoaded() const { return _window != nullptr; }

    void showWindow(const std::shared_ptr<void>& sender = nullptr);
    void close();

protected:
    // Builds the window and calls setWindow(); the default builds none.
    virtual void loadWindow() {}
    virtual void windowDidLoad() {}

private:
    std::shared_ptr<NSWindow> _window;
    bool _loading = false;
};
