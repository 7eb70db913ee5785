#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSViewController.h>

#include <memory>
#include <optional>

class NSAppearance;
class NSView;
class NSWindow;

// The edges of a rectangle, as raw values of the platform.
enum class NSRectEdge : int { minX = 0, minY = 1, maxX = 2, maxY = 3 };

// A popover and the controller of its content. Shown, it hangs from a rectangle of a view
// on the preferred edge, its content in a key window of its own; the controller hears
// viewWillAppear() before its view enters that window, viewDidAppear() once it is shown
// and viewWillDisappear() before it closes.
class NSPopover {
public:
    enum class Behavior : int { applicationDefined = 0, transient = 1, semitransient = 2 };

    const std::shared_ptr<NSViewController>& contentViewController() const { return _contentViewController; }
    // Takes the content view's size as the content size.
    void setContentViewController(std::shared_ptr<NSViewController> controller);
    Behavior behavior() const { return _behavior; }
    void setBehavior(Behavior behavior) { _behavior = behavior; }
    const std::shared_ptr<NSAppearance>& appearance() const { return _appearance; }
    void setAppearance(std::shared_ptr<NSAppearance> appearance) { _appearance = std::move(appearance); }
    bool isShown() const { return _shown; }
    // The size of the content; none: the content view's own. Setting it sizes the shown
    // content at once.
    NSSize contentSize() const;
    void setContentSize(NSSize size);
    // Whether opening, closing and resizing are animated.
    bool animates() const { return _animates; }
    void setAnimates(bool animates) { _animates = animates; }

    // Loads the content's view and shows it next to `rect` of `view` (its bounds for an
    // empty rectangle).
    void show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge);
    void close();
    // A transient popover closes when the person clicks outside it.
    void clickedOutside();

    std::shared_ptr<NSView> positioningView() const { return _positioningView.lock(); }
    NSRect positioningRect() const { return _positioningRect; }
    NSRectEdge preferredEdge() const { return _preferredEdge; }
    // The window that holds the content while shown.
    const std::shared_ptr<NSWindow>& window() const { return _window; }
    // Whether the window is the one of a popover.
    static bool isPopoverWindow(const NSWindow& window);

private:
    std::shared_ptr<NSViewController> _contentViewController;
    Behavior _behavior = Behavior::applicationDefined;
    std::shared_ptr<NSAppearance> _appearance;
    bool _shown = false;
    bool _animates = true;
    std::optional<NSSize> _contentSize;
    std::weak_ptr<NSView> _positioningView;
    NSRect _positioningRect;
    NSRectEdge _preferredEdge = NSRectEdge::minY;
    std::shared_ptr<NSWindow> _window;
};
