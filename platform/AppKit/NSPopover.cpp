#include <AppKit/NSPopover.h>

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>

void NSPopover::show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge) {
    platform::assertMainThread();
    _positioningView = view;
    _positioningRect =
        relativeTo.size.width <= 0 && relativeTo.size.height <= 0 && view ? view->bounds() : relativeTo;
    _preferredEdge = preferredEdge;
    if (_shown)
        return;
    _shown = true;
    if (!_contentViewController)
        return;
    auto& content = _contentViewController->view();
    if (!_window) {
        _window = std::make_shared<NSWindow>(NSRect{{0, 0}, content->frame().size});
        _window->setCanBecomeMainWindow(false);
    }
    if (content->window() != _window)
        _window->setContentView(content);
    _window->setAppearance(_appearance);
    _window->setTitle(_contentViewController->title());
    _window->makeKeyAndOrderFront();
    _contentViewController->viewDidAppear();
}

void NSPopover::close() {
    platform::assertMainThread();
    if (!_shown)
        return;
    if (_contentViewController)
        _contentViewController->viewWillDisappear();
    _shown = false;
    if (_window)
        _window->orderOut();
}

void NSPopover::clickedOutside() {
    if (_behavior != Behavior::applicationDefined)
        close();
}
