/*
 * Keeps the ordered items of a menu, works out which of them show, and carries a choice through to
 * its action. The menu owns its items while each item points back weakly, so inserting and
 * removing must update both sides. A pop-up hands the menu to the presenter, waits in a modal
 * session for the answer, then lets the chosen item act through its menu, where a chooser, if set,
 * takes the place of the application's action dispatch.
 */
#include <AppKit/NSMenu.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSTextAttachment.h>
#include <AppKit/Presenter.h>
#include <Foundation/MainThread.h>

#include <algorithm>

void NSMenu::addItem(const std::shared_ptr<NSMenuItem>& item) {
    insertItem(item, _items.size());
}

void NSMenu::insertItem(const std::shared_ptr<NSMenuItem>& item, std::size_t index) {
    if (!item)
        return;
    // An item belongs to one menu at a time, so it leaves the old one first.
    if (auto previous = item->menu())
        previous->removeItem(item);
    // The index is limited after that removal, since the list may have shrunk: moving the first of
    // 3 items to index 3 of the same menu inserts it at 2.
    _items.insert(_items.begin() + static_cast<long>(std::min(index, _items.size())), item);
    item->_menu = weak_from_this();
}

void NSMenu::removeItem(const std::shared_ptr<NSMenuItem>& item) {
    auto removed = std::erase(_items, item);
    // An item that was not in this menu keeps its link to the menu it is in.
    if (removed && item)
        item->_menu.reset();
}

long NSMenu::indexOfItem(const std::shared_ptr<NSMenuItem>& item) const {
    auto it = std::find(_items.begin(), _items.end(), item);
    return it == _items.end() ? -1 : static_cast<long>(it - _items.begin());
}

std::shared_ptr<NSMenuItem> NSMenu::item(long index) const {
    if (index < 0 || index >= numberOfItems())
        return nullptr;
    return _items[static_cast<std::size_t>(index)];
}

std::shared_ptr<NSMenuItem> NSMenu::itemWithTag(long tag) const {
    for (const auto& item : _items)
        if (item->tag() == tag)
            return item;
    return nullptr;
}

void NSMenu::removeAllItems() {
    // Items can outlive the menu's list, so their links are cut before it is emptied.
    for (auto& item : _items)
        item->_menu.reset();
    _items.clear();
}

// An index out of range, such as the -1 from indexOfItem, yields no item and so false.
bool NSMenu::performActionForItem(long index) {
    auto chosen = item(index);
    if (!chosen || !chosen->isEnabled() || chosen->isSeparatorItem())
        return false;
    if (_chooser)
        return _chooser(chosen);
    return NSApplication::shared()->sendAction(chosen->action(), chosen->target(), chosen);
}

std::shared_ptr<NSMenuItem> NSMenuItem::separator() {
    auto item = std::make_shared<NSMenuItem>();
    item->_separator = true;
    item->_enabled = false;
    return item;
}

bool NSMenuItem::performAction() {
    if (auto holder = menu())
        return holder->performActionForItem(holder->indexOfItem(shared_from_this()));
    if (!_enabled)
        return false;
    return NSApplication::shared()->sendAction(_action, target(), shared_from_this());
}

std::string NSMenuItem::symbolName() const {
    return _image ? _image->symbolName() : std::string();
}

std::string NSMenuItem::displayedTitle() const {
    if (!_attributedTitle)
        return _title;
    std::string text;
    for (const auto& run : _attributedTitle->runs()) {
        // An attachment shows its cell's text between bars: "Inbox " followed by a cell reading
        // "3" gives "Inbox |3|".
        if (const auto& attachment = run.attributes.attachment) {
            auto cell = attachment->attachmentCell();
            text += "|" + (cell ? cell->stringValue() : std::string()) + "|";
        } else {
            text += run.string;
        }
    }
    return text;
}

std::vector<std::shared_ptr<NSMenuItem>> NSMenu::visibleItems(bool optionHeld) const {
    std::vector<std::shared_ptr<NSMenuItem>> shown;
    for (const auto& item : _items) {
        if (item->isHidden())
            continue;
        // With Option held, such an alternate takes the place of the item shown just before it;
        // otherwise it is skipped.
        if (item->isAlternate() &&
            item->keyEquivalentModifierMask().contains(NSEvent::ModifierFlags::option())) {
            if (!optionHeld)
                continue;
            if (!shown.empty())
                shown.pop_back();
        }
        shown.push_back(item);
    }
    return shown;
}

bool NSMenu::popUp(const std::shared_ptr<NSMenuItem>& positioningItem, NSPoint location,
                   const std::shared_ptr<NSView>& view) {
    platform::assertMainThread();
    auto app = NSApplication::shared();
    auto session = std::make_shared<NSApplication::ModalSession>();
    std::shared_ptr<NSMenuItem> chosen;
    platform::PresentedMenu presented{shared_from_this(), positioningItem, location, view,
                                      NSEvent::modifierFlags().contains(NSEvent::ModifierFlags::option())};
    app->presenter()->presentMenu(presented, [app, session, &chosen](std::shared_ptr<NSMenuItem> item) {
        // This check comes before chosen is touched, because chosen is a local of popUp held by
        // reference.
        if (session->done)
            return;
        chosen = std::move(item);
        app->endModalSession(session, NSModalResponseOK);
    });
    // The presenter may answer before presentMenu returns, and then there is nothing left to wait
    // for.
    if (!session->done)
        app->runModalSession(session);
    // The menu closes before the chosen item's action runs, as on the system.
    if (!chosen)
        return false;
    // The result is dropped: true means that an item was chosen, not that its action was handled.
    chosen->performAction();
    return true;
}
