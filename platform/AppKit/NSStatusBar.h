#pragma once

#include <AppKit/NSGeometry.h>

#include <memory>
#include <vector>

class NSStatusItem;
class NSView;
class NSWindow;

// An item whose length follows its content, and one as long as the bar is thick.
inline constexpr CGFloat NSVariableStatusItemLength = -1.0;
inline constexpr CGFloat NSSquareStatusItemLength = -2.0;

// The system's menu bar, where applications place their status items. Headless: the bar
// only keeps its items, oldest first; an item leaves it when it is removed or released.
// Main thread only.
class NSStatusBar {
public:
    static const std::shared_ptr<NSStatusBar>& system();

    CGFloat thickness() const { return 22.0; }
    // A new item at the end of the bar.
    std::shared_ptr<NSStatusItem> statusItem(CGFloat length);
    // Takes the item out of the bar; its view leaves the item's window.
    void removeStatusItem(const std::shared_ptr<NSStatusItem>& item);
    // The items in the bar, oldest first.
    std::vector<std::shared_ptr<NSStatusItem>> statusItems() const;

private:
    friend class NSStatusItem;
    void forget(const NSStatusItem* item);

    std::vector<std::weak_ptr<NSStatusItem>> _items;
};

// One item of the menu bar. Its view sits in a window of its own, which the view enters
// when it is set and leaves when the item leaves the bar.
class NSStatusItem : public std::enable_shared_from_this<NSStatusItem> {
public:
    NSStatusItem(std::shared_ptr<NSStatusBar> bar, CGFloat length);
    ~NSStatusItem();
    NSStatusItem(const NSStatusItem&) = delete;
    NSStatusItem& operator=(const NSStatusItem&) = delete;

    // NSSquareStatusItemLength, NSVariableStatusItemLength or a width in points.
    CGFloat length() const { return _length; }
    void setLength(CGFloat length);
    // The width the item takes in the bar now.
    CGFloat width() const;
    std::shared_ptr<NSStatusBar> statusBar() const { return _bar.lock(); }

    const std::shared_ptr<NSView>& view() const { return _view; }
    void setView(std::shared_ptr<NSView> view);
    // The window that holds the view while the item is in the bar.
    const std::shared_ptr<NSWindow>& window() const { return _window; }
    bool isInStatusBar() const { return _inBar; }

private:
    friend class NSStatusBar;
    void leaveBar();
    void fitWindow();

    std::weak_ptr<NSStatusBar> _bar;
    CGFloat _length;
    std::shared_ptr<NSView> _view;
    std::shared_ptr<NSWindow> _window;
    bool _inBar = true;
};
