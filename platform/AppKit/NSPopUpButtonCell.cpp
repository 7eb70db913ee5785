/*
 * Looks up a cell's menu through its button, so the cell stores none.
 */
#include <AppKit/NSPopUpButtonCell.h>

#include <AppKit/NSPopUpButton.h>

std::shared_ptr<NSMenu> NSPopUpButtonCell::menu() const {
    auto button = controlView();
    return button ? button->menu() : nullptr;
}
