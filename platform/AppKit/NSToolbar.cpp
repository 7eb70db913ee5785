/*
 * Builds a toolbar's items from its delegate and passes an item's target and action on to its view
 * when that view is a control. The list is made by the first call of items that finds a delegate,
 * and later calls reuse it.
 */
#include <AppKit/NSToolbar.h>

#include <AppKit/NSControl.h>

void NSToolbarItem::setView(std::shared_ptr<NSView> view) {
    _view = std::move(view);
    if (auto control = std::dynamic_pointer_cast<NSControl>(_view)) {
        // A control that arrives with its own action or target keeps it unless the item has one to
        // give.
        if (_action)
            control->setAction(_action);
        if (auto target = _target.lock())
            control->setTarget(target);
    }
}

void NSToolbarItem::setTarget(const std::shared_ptr<NSObject>& target) {
    _target = target;
    if (auto control = std::dynamic_pointer_cast<NSControl>(_view))
        control->setTarget(target);
}

void NSToolbarItem::setAction(Selector action) {
    _action = std::move(action);
    if (auto control = std::dynamic_pointer_cast<NSControl>(_view))
        control->setAction(_action);
}

std::shared_ptr<NSToolbarItem> NSToolbar::itemForIdentifier(const NSToolbarItem::Identifier& identifier,
                                                            bool inserted) {
    // Spaces are made here, so they need no delegate.
    if (identifier == NSToolbarItem::flexibleSpace || identifier == NSToolbarItem::space)
        return std::make_shared<NSToolbarItem>(identifier);
    auto delegate = _delegate.lock();
    return delegate ? delegate->toolbarItemForItemIdentifier(*this, identifier, inserted) : nullptr;
}

const std::vector<std::shared_ptr<NSToolbarItem>>& NSToolbar::items() {
    static const std::vector<std::shared_ptr<NSToolbarItem>> none;
    auto delegate = _delegate.lock();
    // Without a delegate there is nothing to show yet; the items come once one is set.
    if (!_items && !delegate)
        return none;
    if (!_items) {
        // Even an empty list counts as made, so a delegate without default identifiers isn't asked
        // again at each call.
        _items.emplace();
        for (const auto& identifier : delegate->toolbarDefaultItemIdentifiers(*this))
            if (auto item = itemForIdentifier(identifier, true))
                _items->push_back(std::move(item));
    }
    return *_items;
}
