#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSStatusBar.h>

#include <memory>

class QXStatusBarItemView;

// The application's item in the menu bar: one object for the life of the process that
// owns the item's view and puts a status item in the bar, or takes it out, as the
// "QXShowTavroInMenuBar" setting says. Main thread only.
class QXStatusBarItem final : public std::enable_shared_from_this<QXStatusBarItem> {
public:
    static const std::shared_ptr<QXStatusBarItem>& shared();

    // Shows the item (a new one each time) or hides it, as the setting says.
    void updateVisibility();
    // Closes the popover when it is shown: the application stopped being active.
    void _hide();

    // Created with the object, never replaced.
    std::shared_ptr<QXStatusBarItemView> _itemView;
    // The bar's thickness, read once.
    CGFloat defaultWidth = 0;
    // The item while it is in the menu bar.
    std::shared_ptr<NSStatusItem> statusBarItem;

private:
    struct Token {};

public:
    explicit QXStatusBarItem(Token);
};
