/*
 * Turns a menu item's target and action pair into a call of a stored function, by making the item
 * its own target.
 */
#include <QXCoreUI/QXMenuItem.h>

#include <AppKit/NSImage.h>

QXMenuItem::QXMenuItem(std::string title, ActionHandler handler)
    : NSMenuItem(std::move(title)), _handler(std::move(handler)) {}

std::shared_ptr<QXMenuItem> QXMenuItem::make(std::string title, const std::string& systemImageName,
                                             ActionHandler handler) {
    auto item = std::make_shared<QXMenuItem>(std::move(title), std::move(handler));
    item->setAction(Selector("_performActionHandler:", &QXMenuItem::_performActionHandler));
    // Needs a shared pointer to the item, which does not exist yet inside the constructor; hence
    // the factory. An item built directly gets neither target nor action.
    item->setTarget(std::static_pointer_cast<NSObject>(item));
    if (!systemImageName.empty())
        item->setImage(NSImage::imageWithSystemSymbolName(systemImageName, std::nullopt));
    return item;
}

void QXMenuItem::_performActionHandler(const std::shared_ptr<void>&) {
    if (_handler)
        _handler(*this);
}
