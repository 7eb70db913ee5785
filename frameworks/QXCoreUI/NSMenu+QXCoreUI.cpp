/*
 * Replaces titles with their localisations, walking a menu down through its submenus, or a
 * window's title and then its view tree. The current title is the lookup key, so a second run
 * would look up text already translated.
 */
#include <QXCoreUI/NSMenu+QXCoreUI.h>

#include <AppKit/NSWindow.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSView+QXCoreUI.h>

void localize(NSMenu& menu, const Bundle& bundle) {
    if (!menu.title().empty())
        menu.setTitle(Localized(menu.title()));
    for (const auto& item : menu.items()) {
        if (!item->title().empty())
            item->setTitle(Localized(item->title()));
        // The recursion also translates the submenu's own title, which is separate from the title
        // of the item that opens it.
        if (const auto& submenu = item->submenu())
            localize(*submenu, bundle);
    }
}

void localize(NSWindow& window, const Bundle& bundle) {
    if (!window.title().empty())
        window.setTitle(Localized(window.title()));
    if (const auto& content = window.contentView())
        localize(*content, bundle);
}
