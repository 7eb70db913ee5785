#pragma once

#include <AppKit/NSAlert.h>
#include <QXCore/QXLocalizationCenter.h>

// The localised "OK" button, which answers Return.
inline std::shared_ptr<NSButton> addOKButton(NSAlert& alert) {
    auto button = alert.addButton(Localized("OK"));
    button->setKeyEquivalent("\r");
    return button;
}

// The localised "Cancel" button, which answers Escape.
inline std::shared_ptr<NSButton> addCancelButton(NSAlert& alert) {
    auto button = alert.addButton(Localized("Cancel"));
    button->setKeyEquivalent("\033");
    return button;
}
