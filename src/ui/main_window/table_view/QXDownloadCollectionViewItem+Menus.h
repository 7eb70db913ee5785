#pragma once

#include "ui/main_window/table_view/QXFormatTextAttachment.h"
#include "ui/main_window/table_view/QXFormatTextAttachmentCell.h"

#include <AppKit/NSAttributedString.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSMenu.h>

#include <memory>
#include <string>

// What the row's menus share: they are made afresh on every request, in the system
// font of 11 points, and their titles carry format badges.
inline NSFont rowMenuFont() {
    return NSFont::systemFont(11);
}

inline std::shared_ptr<NSMenu> makeRowMenu() {
    auto menu = std::make_shared<NSMenu>();
    menu->setFont(rowMenuFont());
    return menu;
}

inline NSAttributedString rowMenuText(std::string text) {
    return NSAttributedString(std::move(text), NSStringAttributes(rowMenuFont(), NSColor::textColor()));
}

inline NSAttributedString formatBadge(const std::string& text) {
    auto attachment = std::make_shared<QXFormatTextAttachment>(text);
    attachment->setAttachmentCell(std::make_shared<QXFormatTextAttachmentCell>(text));
    return NSAttributedString(attachment);
}
