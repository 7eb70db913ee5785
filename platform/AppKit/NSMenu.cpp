#include <AppKit/NSMenu.h>

#include <algorithm>

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item) {
    insertItem(item, _items.size());
}

void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index) {
    if (!item)
        return;
    if (auto previous = item->menu())
        previous->removeItem(item);
    _items.insert(_items.begin() + static_cast<long>(std::min(index, _items.size())), item);
    item->_menu = weak_from_this();
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    auto removed = std::erase(_items, item);
    if (removed && item)
        item->_menu.reset();
}

long NSMenu::indexOfItem(const std::shared_ptr<NSMenuItem>& item) const {
    auto it = std::find(_items.begin(), _items.end(), item);
    return it == _items.end() ? -1 : static_cast<long>(it - _items.begin());
}
