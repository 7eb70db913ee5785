#pragma once

#include <AppKit/NSView.h>

// Fills itself with the application's accent colour, darkening towards the bottom.
class UGEGradientView : public NSView {
public:
    using NSView::NSView;

    void draw(NSRect dirtyRect) override;
};
