#pragma once

#include <AppKit/NSAlert.h>
#include <AppKit/NSApplication.h>
#include <AppKit/NSWindow.h>

#include <functional>
#include <memory>

// Stands for one alert and shows it where it belongs: as a sheet on the window when the
// window is there and visible, else application-modally.
class AlertProxy {
public:
    explicit AlertProxy(std::shared_ptr<NSAlert> alert) : _alert(std::move(alert)) {}

    const std::shared_ptr<NSAlert>& alert() const { return _alert; }

    // The handler gets the answer: from the sheet's completion, or right after the
    // application-modal run returns.
    void beginAlert(
        const std::shared_ptr<NSWindow>& window,
        std::function<void(NSModalResponse)> completionHandler = [](NSModalResponse) {}) const;

private:
    std::shared_ptr<NSAlert> _alert;
};
