#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>

#include <memory>
#include <string>
#include <vector>

class Bundle;
class NSWindow;

// Adds an item sending `action` to `target` (none: along the responder chain), with a
// system symbol as its image when one is named, and returns it.
inline std::shared_ptr<NSMenuItem> addItem(NSMenu& menu, const std::string& title,
                                           const std::shared_ptr<NSObject>& target, Selector action,
                                           const std::string& systemImageName = {}) {
    auto item = std::make_shared<NSMenuItem>(title, std::move(action), "");
    item->setTarget(target);
    if (!systemImageName.empty())
        item->setImage(NSImage::imageWithSystemSymbolName(systemImageName, std::nullopt));
    menu.addItem(item);
    return item;
}

// Adds the items in order.
inline void addItems(NSMenu& menu, const std::vector<std::shared_ptr<NSMenuItem>>& items) {
    for (const auto& item : items)
        menu.addItem(item);
}

// Puts the localisation of every item title of the menu and its submenus in place (and the
// submenus' titles), the English title being the key.
void localize(NSMenu& menu, const Bundle& bundle);

// The same for a window: its title and the button titles of its view tree.
void localize(NSWindow& window, const Bundle& bundle);
