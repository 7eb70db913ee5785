/*
 * Keeps status items in a bar and gives an item's view a borderless window sized to the bar. The
 * bar and its items refer to each other weakly, so whoever asked for an item must hold it, or it
 * disappears at once. An item owns its view and window; removal and destruction both end in
 * leaveBar(), which gives up the window.
 */
#include <AppKit/NSStatusBar.h>

#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>

#include <algorithm>

const std::shared_ptr<NSStatusBar>& NSStatusBar::system() {
    // The heap-allocated pointer is never destroyed, so items released during static destruction
    // can still reach the bar.
    static const auto& bar = *new std::shared_ptr<NSStatusBar>(std::make_shared<NSStatusBar>());
    return bar;
}

std::shared_ptr<NSStatusItem> NSStatusBar::statusItem(CGFloat length) {
    platform::assertMainThread();
    // A bar other than the system one passes null, and its items then take their thickness from
    // the system bar.
    auto item = std::make_shared<NSStatusItem>(system().get() == this ? system() : nullptr, length);
    std::erase_if(_items, [](const auto& weak) { return weak.expired(); });
    _items.push_back(item);
    return item;
}

void NSStatusBar::removeStatusItem(const std::shared_ptr<NSStatusItem>& item) {
    platform::assertMainThread();
    if (!item)
        return;
    forget(item.get());
    item->leaveBar();
}

std::vector<std::shared_ptr<NSStatusItem>> NSStatusBar::statusItems() const {
    std::vector<std::shared_ptr<NSStatusItem>> items;
    for (const auto& weak : _items)
        if (auto item = weak.lock())
            items.push_back(std::move(item));
    return items;
}

void NSStatusBar::forget(const NSStatusItem* item) {
    std::erase_if(_items, [item](const auto& weak) {
        auto strong = weak.lock();
        // When the item's destructor calls this, its weak pointer has already expired, so the
        // first test removes it; the second serves removal of a living item.
        return !strong || strong.get() == item;
    });
}

NSStatusItem::NSStatusItem(std::shared_ptr<NSStatusBar> bar, CGFloat length) : _bar(bar), _length(length) {}

NSStatusItem::~NSStatusItem() {
    // A released item leaves the bar, and its view its window.
    if (auto bar = _bar.lock())
        bar->forget(this);
    leaveBar();
}

// With the bar 22 thick, a square item is 22 wide, a variable one with a view 60 wide is 60, and a
// variable one without a view is 22. Other negative lengths give 0.
CGFloat NSStatusItem::width() const {
    auto bar = _bar.lock();
    CGFloat thickness = bar ? bar->thickness() : NSStatusBar::system()->thickness();
    if (_length == NSSquareStatusItemLength)
        return thickness;
    if (_length == NSVariableStatusItemLength)
        return _view ? _view->frame().width() : thickness;
    return std::max<CGFloat>(0, _length);
}

void NSStatusItem::setLength(CGFloat length) {
    platform::assertMainThread();
    _length = length;
    fitWindow();
}

void NSStatusItem::setView(std::shared_ptr<NSView> view) {
    platform::assertMainThread();
    if (_view == view)
        return;
    if (_window)
        _window->setContentView(nullptr);
    _view = std::move(view);
    // Once out of the bar, an item still stores a new view but makes no window for it.
    if (!_view || !_inBar)
        return;
    if (!_window) {
        _window = std::make_shared<NSWindow>(NSRect{}, NSWindowStyleMaskBorderless,
                                             NSBackingStoreType::buffered, false);
        _window->setCanBecomeMainWindow(false);
        _window->setExcludedFromWindowsMenu(true);
    }
    // Sized before the view enters, since a variable length reads the view's own width.
    fitWindow();
    _window->setContentView(_view);
}

void NSStatusItem::fitWindow() {
    if (!_window)
        return;
    auto bar = _bar.lock();
    CGFloat thickness = bar ? bar->thickness() : NSStatusBar::system()->thickness();
    NSRect frame{{0, 0}, {width(), thickness}};
    _window->setFrame(frame);
    if (_view && _view->window() == _window)
        _view->setFrame(frame);
}

void NSStatusItem::leaveBar() {
    if (!_inBar)
        return;
    // Cleared first, so the destructor's call after an explicit removal does nothing.
    _inBar = false;
    if (_window) {
        _window->setContentView(nullptr);
        _window = nullptr;
    }
}
