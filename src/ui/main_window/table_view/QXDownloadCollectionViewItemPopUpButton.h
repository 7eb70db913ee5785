#pragma once

#include <AppKit/NSPopUpButton.h>

// A pop-up button of a download row's hover strip; compact from macOS 26 on.
class QXDownloadCollectionViewItemPopUpButton : public NSPopUpButton {
public:
    using NSPopUpButton::NSPopUpButton;

    bool allowsVibrancy() const override { return false; }
    void awakeFromNib() override;
};
