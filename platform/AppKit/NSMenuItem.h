#pragma once

#include <memory>
#include <string>

class NSMenu;

// One entry of a menu: its title, flags and submenu.
class NSMenuItem {
public:
    NSMenuItem() = default;
    explicit NSMenuItem(std::string title) : _title(std::move(title)) {}

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    bool isEnabled() const { return _enabled; }
    void setEnabled(bool enabled) { _enabled = enabled; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }
    const std::shared_ptr<NSMenu>& submenu() const { return _submenu; }
    void setSubmenu(std::shared_ptr<NSMenu> submenu) { _submenu = std::move(submenu); }
    // The menu that holds the item.
    std::shared_ptr<NSMenu> menu() const { return _menu.lock(); }

private:
    friend class NSMenu;
    std::string _title;
    bool _enabled = true;
    bool _hidden = false;
    std::shared_ptr<NSMenu> _submenu;
    std::weak_ptr<NSMenu> _menu;
};
