#pragma once

#include <AppKit/NSEvent.h>

// QXCoreUI's additions to NSEvent.
struct QXEvent {
    // Whether the Option key is held now.
    static bool isOptionKeyDown() {
        return NSEvent::modifierFlags().contains(NSEvent::ModifierFlags::option());
    }
};
