/*
 * Keeps one shared status bar item whose view, with its popover and menu, is built once and
 * outlives the item in the bar. updateVisibility creates or removes that item according to the
 * preference, and losing active status closes the popover.
 */
#include "ui/status_bar/QXStatusBarItem.h"

#include "ui/status_bar/QXStatusBarItemView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopover.h>
#include <AppKit/TerminalMenuKey.h>
#include <Foundation/MainThread.h>
#include <Foundation/NotificationCenter.h>
#include <QXCore/QXPreferences.h>

const std::shared_ptr<QXStatusBarItem>& QXStatusBarItem::shared() {
    // The pointer is allocated and never freed, so the item is not destroyed during static
    // destruction at exit.
    static const auto& item = *new std::shared_ptr<QXStatusBarItem>([] {
        auto created = std::make_shared<QXStatusBarItem>(Token{});
        NotificationCenter::defaultCenter().addObserver(created, &QXStatusBarItem::_hide,
                                                        NSApplication::didResignActiveNotification);
        // Without the Dock icon the application shows no main menu: the terminal's menu key
        // opens the popover's menu instead.
        platform::TerminalMenuKey::setMenuSource([weak = std::weak_ptr<QXStatusBarItem>(created)] {
            auto item = weak.lock();
            // Evaluated on each request, so a changed activation policy takes effect without
            // setting the source again.
            if (!item || NSApp()->activationPolicy() == NSApplication::ActivationPolicy::regular)
                return NSApp()->mainMenu();
            return item->_itemView->_menu();
        });
        return created;
    }());
    return item;
}

QXStatusBarItem::QXStatusBarItem(Token) {
    statusBarItem = nullptr;
    defaultWidth = NSStatusBar::system()->thickness();
    _itemView = QXStatusBarItemView::make(NSMakeRect(0, 0, defaultWidth, defaultWidth));
}

void QXStatusBarItem::updateVisibility() {
    platform::assertMainThread();
    // The item is shown when the preference was never set.
    if (QXPreferences::shared()->boolean("QXShowTavroInMenuBar", true)) {
        // Releasing the item shown before takes it out of the bar.
        statusBarItem = NSStatusBar::system()->statusItem(NSSquareStatusItemLength);
        // The same view is attached to each new item, so its state survives hiding and showing.
        statusBarItem->setView(_itemView);
    } else if (statusBarItem) {
        NSStatusBar::system()->removeStatusItem(statusBarItem);
        statusBarItem = nullptr;
    }
}

void QXStatusBarItem::_hide() {
    // Runs on every deactivation, often with no popover open.
    if (_itemView->_popover->isShown())
        _itemView->_popover->close();
}
