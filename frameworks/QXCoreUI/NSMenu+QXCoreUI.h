#pragma once

#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>

#include <memory>
#include <string>
#include <vector>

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
