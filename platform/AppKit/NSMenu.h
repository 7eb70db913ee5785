#pragma once

#include <AppKit/NSFont.h>
#include <AppKit/NSGeometry.h>
#include <AppKit/NSMenuItem.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A menu's items, in order.
class NSView;

class NSMenu : public std::enable_shared_from_this<NSMenu> {
public:
    NSMenu() = default;
    explicit NSMenu(std::string title) : _title(std::move(title)) {}
    virtual ~NSMenu() = default;

    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }

    // The font the items are shown in; none: the menu font.
    const std::optional<NSFont>& font() const { return _font; }
    void setFont(std::optional<NSFont> font) { _font = std::move(font); }

    const std::vector<std::shared_ptr<NSMenuItem>>& items() const { return _items; }
    long numberOfItems() const { return static_cast<long>(_items.size()); }
    // None outside the items.
    std::shared_ptr<NSMenuItem> item(long index) const;
    std::shared_ptr<NSMenuItem> itemWithTag(long tag) const;
    void addItem(const std::shared_ptr<NSMenuItem>& item);
    void insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index);
    void removeItem(const std::shared_ptr<NSMenuItem>& item);
    void removeAllItems();
    // -1 when the item is not in this menu.
    long indexOfItem(const std::shared_ptr<NSMenuItem>& item) const;

    // The items the person sees, with or without Option held: hidden items never show,
    // and an alternate that answers Option shows only while it is held, in place of the
    // item before it (a separator too).
    std::vector<std::shared_ptr<NSMenuItem>> visibleItems(bool optionHeld) const;

    // Shows the menu at a point of the view (or of the screen, without one), the
    // positioning item under the point, and lets the person choose through the
    // application's presenter; the chosen item's action is sent before this returns.
    // False when nothing was chosen.
    bool popUp(const std::shared_ptr<NSMenuItem>& positioningItem, NSPoint location,
               const std::shared_ptr<NSView>& view);

    // Sends the item's action, as when the person chooses it; a pop-up button's menu
    // selects the item in its button first.
    bool performActionForItem(long index);
    // The pop-up button that shows the menu takes over choosing.
    void setChooser(std::function<bool(const std::shared_ptr<NSMenuItem>&)> chooser) {
        _chooser = std::move(chooser);
    }

private:
    std::string _title;
    std::optional<NSFont> _font;
    std::vector<std::shared_ptr<NSMenuItem>> _items;
    std::function<bool(const std::shared_ptr<NSMenuItem>&)> _chooser;
};
