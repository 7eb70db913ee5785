#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSPopUpButtonCell.h>

#include <memory>
#include <string>
#include <vector>

// A button that shows one item of its menu and lets the person choose another. A click
// pops the menu up over the button, its selected item under the pointer. Choosing an item
// (its performAction()) selects it, then sends the item's own action when it has one, else
// the button's. A pull-down button shows its first item as its title and selects nothing.
class NSPopUpButton : public NSButton {
public:
    explicit NSPopUpButton(NSRect frame = {}, bool pullsDown = false);

    using NSView::menu;
    const std::shared_ptr<NSMenu>& menu() const { return _menu; }
    void setMenu(std::shared_ptr<NSMenu> menu);
    bool pullsDown() const { return _pullsDown; }
    void setPullsDown(bool pullsDown) { _pullsDown = pullsDown; }
    // The cell the button shows, kept by the button; setting one takes its pull-down mode.
    const std::shared_ptr<NSPopUpButtonCell>& cell() const { return _cell; }
    void setCell(std::shared_ptr<NSPopUpButtonCell> cell);

    void addItem(const std::string& title);
    void addItems(const std::vector<std::string>& titles);
    void removeAllItems();
    void removeItem(long index);
    long numberOfItems() const { return _menu->numberOfItems(); }
    const std::vector<std::shared_ptr<NSMenuItem>>& itemArray() const { return _menu->items(); }
    std::vector<std::string> itemTitles() const;
    std::shared_ptr<NSMenuItem> item(long index) const { return _menu->item(index); }
    std::shared_ptr<NSMenuItem> item(const std::string& title) const;
    long indexOfItem(const std::shared_ptr<NSMenuItem>& item) const { return _menu->indexOfItem(item); }
    long indexOfItemWithTag(long tag) const;

    // Selection by the program: no action is sent.
    void selectItem(long index);
    void selectItem(const std::shared_ptr<NSMenuItem>& item);
    bool selectItemWithTag(long tag);
    void selectItem(const std::string& title);
    std::shared_ptr<NSMenuItem> selectedItem() const;
    long indexOfSelectedItem() const;
    std::string titleOfSelectedItem() const;
    long selectedTag() const;

    // Pops the menu up through the application's presenter, when the button is enabled;
    // a press opens it at once, as the system's pop-up buttons do.
    void performClick(const std::shared_ptr<void>& sender = nullptr) override;
    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;

    // The title the button shows: the selected item's, or the first item's when it pulls down.
    std::string shownTitle() const;
    void draw(NSRect dirtyRect) override;

private:
    void adoptMenu();
    bool choose(const std::shared_ptr<NSMenuItem>& item);

    // Lets the menu's chooser tell whether the button still exists.
    std::shared_ptr<int> _lifetime = std::make_shared<int>();
    std::shared_ptr<NSMenu> _menu;
    std::shared_ptr<NSPopUpButtonCell> _cell;
    std::weak_ptr<NSMenuItem> _selected;
    bool _pullsDown = false;
};
