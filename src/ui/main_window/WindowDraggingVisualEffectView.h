#pragma once

#include <AppKit/NSVisualEffectView.h>

// A backdrop that moves its window when dragged.
class WindowDraggingVisualEffectView : public NSVisualEffectView {
public:
    using NSVisualEffectView::NSVisualEffectView;
    void mouseDragged(const NSEvent& event) override;
};
