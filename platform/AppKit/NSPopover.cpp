/*
 * Keeps a popover's anchor, content size and shown state, and puts the content view in a window
 * made on the first show that has a controller and reused later. An explicit size wins over the
 * loaded view's frame. The shown flag stops a repeated show() or close() from sending the
 * controller its appearance calls twice.
 */
#include <AppKit/NSPopover.h>

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>

namespace {

// The window a popover shows its content in: never the application's main window.
class PopoverWindow final : public NSWindow {
public:
    explicit PopoverWindow(NSRect frame) : NSWindow(frame) { setCanBecomeMainWindow(false); }
};

} // namespace

bool NSPopover::isPopoverWindow(const NSWindow& window) {
    return dynamic_cast<const PopoverWindow*>(&window) != nullptr;
}

void NSPopover::setContentViewController(std::shared_ptr<NSViewController> controller) {
    _contentViewController = std::move(controller);
    // Dropping the old size first matters when the new view isn't loaded: contentSize() then reads
    // its frame once it is, and nothing is loaded early here.
    _contentSize.reset();
    if (_contentViewController && _contentViewController->isViewLoaded())
        _contentSize = _contentViewController->view()->frame().size;
}

NSSize NSPopover::contentSize() const {
    if (_contentSize)
        return *_contentSize;
    if (_contentViewController && _contentViewController->isViewLoaded())
        return _contentViewController->view()->frame().size;
    return {};
}

void NSPopover::setContentSize(NSSize size) {
    platform::assertMainThread();
    _contentSize = size;
    if (!_window)
        return;
    _window->setFrame(NSRect{_window->frame().origin, size});
    if (auto& content = _window->contentView())
        content->setFrameSize(size);
}

void NSPopover::show(NSRect relativeTo, const std::shared_ptr<NSView>& view, NSRectEdge preferredEdge) {
    platform::assertMainThread();
    _positioningView = view;
    // Both sides must be zero or less to fall back to the bounds; a 0 by 20 rectangle is kept as
    // given.
    _positioningRect =
        relativeTo.size.width <= 0 && relativeTo.size.height <= 0 && view ? view->bounds() : relativeTo;
    _preferredEdge = preferredEdge;
    if (_shown)
        return;
    _shown = true;
    if (!_contentViewController)
        return;
    // view() has to run before contentSize(), which counts the view's frame only once the view is
    // loaded.
    auto content = _contentViewController->view();
    _contentViewController->viewWillAppear();
    NSSize size = contentSize();
    if (!_window)
        _window = std::make_shared<PopoverWindow>(NSRect{{0, 0}, size});
    else
        _window->setFrame(NSRect{_window->frame().origin, size});
    content->setFrameSize(size);
    // A reused window may already hold this view, so it is set only when it sits elsewhere.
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
    // Semitransient popovers close here too, just like transient ones.
    if (_behavior != Behavior::applicationDefined)
        close();
}
