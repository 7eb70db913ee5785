#pragma once

#include <AppKit/NSViewController.h>

#include <memory>

// A popover and the controller of its content.
class NSPopover {
public:
    const std::shared_ptr<NSViewController>& contentViewController() const { return _contentViewController; }
    void setContentViewController(std::shared_ptr<NSViewController> controller) {
        _contentViewController = std::move(controller);
    }
    bool isShown() const { return _shown; }

private:
    std::shared_ptr<NSViewController> _contentViewController;
    bool _shown = false;
};
