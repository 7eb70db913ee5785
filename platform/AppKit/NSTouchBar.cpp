/*
 * Finds a Touch Bar item among those already made, else has the delegate make it if the default
 * list names the identifier.
 */
#include <AppKit/NSTouchBar.h>

#include <algorithm>

std::shared_ptr<NSTouchBarItem> NSTouchBar::itemForIdentifier(const NSTouchBarItem::Identifier& identifier) {
    for (const auto& item : _items)
        if (item->identifier() == identifier)
            return item;
    if (std::find(_defaultItemIdentifiers.begin(), _defaultItemIdentifiers.end(), identifier) ==
        _defaultItemIdentifiers.end())
        return nullptr;
    auto delegate = _delegate.lock();
    auto item = delegate ? delegate->touchBarMakeItemForIdentifier(*this, identifier) : nullptr;
    // A null answer is not kept, so the delegate is asked again next time.
    if (item)
        _items.push_back(item);
    return item;
}
