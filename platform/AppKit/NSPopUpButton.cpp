/*
 * Shows a menu's items as a button and tracks which one is selected. A mouse press opens the menu;
 * the menu hands the chosen item back through the chooser installed by adoptMenu, and choose
 * selects it and sends an action. The selection is a weak reference that counts only while the
 * item belongs to the current menu, so readers go through selectedItem and not the raw field. In
 * pull-down mode the shown title is the first item's, whatever is selected.
 */
#include <AppKit/NSPopUpButton.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSGraphicsContext.h>
#include <Foundation/MainThread.h>

NSPopUpButton::NSPopUpButton(NSRect frame, bool pullsDown)
    : _menu(std::make_shared<NSMenu>()), _pullsDown(pullsDown) {
    setFrame(frame);
    setImagePosition(ImagePosition::noImage);
    adoptMenu();
}

void NSPopUpButton::adoptMenu() {
    // The menu may outlive the button; it reaches the button only while the button lives.
    _menu->setChooser(
        [self = this, alive = std::weak_ptr<int>(_lifetime)](const std::shared_ptr<NSMenuItem>& item) {
            // The lifetime token is tested first, because self is a plain pointer that dangles
            // once the button is gone.
            return !alive.expired() && self->choose(item);
        });
}

void NSPopUpButton::setMenu(std::shared_ptr<NSMenu> menu) {
    platform::assertMainThread();
    // Detaches the old menu, which others may still hold, so that choosing in it no longer reaches
    // this button.
    if (_menu)
        _menu->setChooser(nullptr);
    _menu = menu ? std::move(menu) : std::make_shared<NSMenu>();
    _selected.reset();
    adoptMenu();
}

void NSPopUpButton::setCell(std::shared_ptr<NSPopUpButtonCell> cell) {
    platform::assertMainThread();
    if (_cell)
        _cell->_controlView.reset();
    _cell = std::move(cell);
    if (_cell) {
        _cell->_controlView = sharedAs<NSPopUpButton>();
        // The button takes its mode from the cell; removing the cell leaves the last mode in
        // place.
        _pullsDown = _cell->pullsDown();
    }
}

bool NSPopUpButton::choose(const std::shared_ptr<NSMenuItem>& item) {
    if (!isEnabled())
        return false;
    // Keep the button alive through the action, which may take it out of its window.
    auto self = shared_from_this();
    // Selection comes before the action, so the receiver already sees the new item as selected.
    selectItem(item);
    // An item's own action takes precedence; without one, the button's action is sent.
    if (item->action())
        return NSApplication::shared()->sendAction(item->action(), item->target(), item);
    return sendAction();
}

void NSPopUpButton::performClick(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    if (!isEnabled() || numberOfItems() == 0)
        return;
    // Keep the button alive while its menu is up, whatever the chosen item does.
    auto self = sharedAs<NSPopUpButton>();
    // A pop-up opens with its selected item in position; a pull-down has no item to align.
    auto positioned = _pullsDown ? nullptr : selectedItem();
    _menu->popUp(positioned, NSPoint{0, bounds().height()}, self);
}

void NSPopUpButton::mouseDown(const NSEvent&) {
    performClick();
}

// Empty because the whole click is handled in mouseDown.
void NSPopUpButton::mouseUp(const NSEvent&) {}

void NSPopUpButton::addItem(const std::string& title) {
    platform::assertMainThread();
    // Titles are unique: adding one that exists moves it to the end.
    if (auto existing = item(title))
        _menu->removeItem(existing);
    // This is a new item even when the title existed, so the old item's tag, action and state are
    // not carried over.
    _menu->addItem(std::make_shared<NSMenuItem>(title));
    if (!_pullsDown && !selectedItem())
        _selected = _menu->items().front();
}

void NSPopUpButton::addItems(const std::vector<std::string>& titles) {
    // Repeats within the list collapse too: adding A, B, A to an empty button leaves B, A.
    for (const auto& title : titles)
        addItem(title);
}

void NSPopUpButton::removeAllItems() {
    platform::assertMainThread();
    _menu->removeAllItems();
    _selected.reset();
}

void NSPopUpButton::removeItem(long index) {
    platform::assertMainThread();
    if (auto removed = item(index)) {
        _menu->removeItem(removed);
        // If the selected item was the one removed, a pop-up falls back to its first item; a
        // pull-down may have no selection.
        if (!selectedItem() && !_pullsDown && numberOfItems() > 0)
            _selected = _menu->items().front();
    }
}

std::vector<std::string> NSPopUpButton::itemTitles() const {
    std::vector<std::string> titles;
    for (const auto& entry : _menu->items())
        titles.push_back(entry->title());
    return titles;
}

std::shared_ptr<NSMenuItem> NSPopUpButton::item(const std::string& title) const {
    for (const auto& entry : _menu->items())
        if (entry->title() == title)
            return entry;
    return nullptr;
}

long NSPopUpButton::indexOfItemWithTag(long tag) const {
    return _menu->indexOfItem(_menu->itemWithTag(tag));
}

void NSPopUpButton::selectItem(long index) {
    selectItem(item(index));
}

void NSPopUpButton::selectItem(const std::shared_ptr<NSMenuItem>& entry) {
    platform::assertMainThread();
    // An item from another menu is ignored and the selection stays, while null passes through and
    // clears it.
    if (entry && _menu->indexOfItem(entry) < 0)
        return;
    _selected = entry;
    setNeedsDisplay(true);
}

// An unknown tag leaves the selection alone, unlike an unknown title, which clears it.
bool NSPopUpButton::selectItemWithTag(long tag) {
    auto entry = _menu->itemWithTag(tag);
    if (entry)
        selectItem(entry);
    return entry != nullptr;
}

void NSPopUpButton::selectItem(const std::string& title) {
    selectItem(item(title));
}

std::shared_ptr<NSMenuItem> NSPopUpButton::selectedItem() const {
    auto entry = _selected.lock();
    // Someone may still hold an item after it left the menu, so being alive is not enough; it must
    // also belong to the current menu.
    return entry && entry->menu() == _menu ? entry : nullptr;
}

long NSPopUpButton::indexOfSelectedItem() const {
    auto entry = selectedItem();
    return entry ? _menu->indexOfItem(entry) : -1;
}

std::string NSPopUpButton::titleOfSelectedItem() const {
    auto entry = selectedItem();
    return entry ? entry->title() : std::string();
}

long NSPopUpButton::selectedTag() const {
    auto entry = selectedItem();
    // An item whose own tag is -1 gives the same answer as no selection.
    return entry ? entry->tag() : -1;
}

std::string NSPopUpButton::shownTitle() const {
    if (_pullsDown)
        return numberOfItems() > 0 ? _menu->items().front()->title() : std::string();
    return titleOfSelectedItem();
}

void NSPopUpButton::draw(NSRect) {
    auto font = effectiveFont();
    // Leaves 4 units on each side: a button 100 wide truncates its title to 92.
    auto rect = NSInsetRect(bounds(), 4, 0);
    NSStringDrawInRect(NSTruncatedString(shownTitle(), rect.width(), font, NSLineBreakMode::byTruncatingTail),
                       rect, {font, NSColor::textColor(), nullptr});
}
