#pragma once

#include <AppKit/NSButton.h>

// A button of a download row.
class QXDownloadCollectionViewItemButton : public NSButton {
public:
    using NSButton::NSButton;

    bool allowsVibrancy() const override { return false; }
};
