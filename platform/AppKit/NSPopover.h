#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSViewController.h>

#include <memory>

class NSView;

// The edges of a rectangle, as raw values of the platform.
enum class NSRectEdge : int { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// A popover and the controller of its content. Shown, it hangs from a rectangle of a view
// on the preferred edge.
class NSPopover {
public:
    const std::shared_ptr<NSViewController>& contentViewController() const { return _contentViewController; }
    void setContentViewController(std::shared_ptr<NSViewController> controller) {
        _contentViewController = std::move(controller);
    }
    bool isShown() const { return _shown; }

    // Loads the content's view and shows it next to `rect` of `view` (its bounds for an
    // empty rectangle).
    void show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge);
    void close();

    std::shared_ptr<NSView> positioningView() const { return _positioningView.lock(); }
    NSRect positioningRect() const { return _positioningRect; }
    NSRectEdge preferredEdge() const { return _preferredEdge; }

private:
    std::shared_ptr<NSViewController> _contentViewController;
    bool _shown = false;
    std::weak_ptr<NSView> _positioningView;
    NSRect _positioningRect;
    NSRectEdge _preferredEdge = NSRectEdge::minY;
};
