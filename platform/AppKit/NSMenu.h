#pragma once

#include <AppKit/NSMenuItem.h>

#include <memory>
#include <string>
#include <vector>

// A menu's items, in order.
class NSMenu : public std::enable_shared_from_this<NSMenu> {
public:
    NSMenu() = default;
    explicit NSMenu(std::string title) : _title(std::move(title)) {}

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }

    const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return _items; }
    void addItem(const std::shared_ptr<NSMenuItem>& item);
    void insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    // -1 when the item is not in this menu.
    long indexOfItem(const std::shared_ptr<NSMenuItem>& item) const;

private:
    std::string _title;
    std::vector<std::shared_ptr<NSMenuItem>> _items;
};
