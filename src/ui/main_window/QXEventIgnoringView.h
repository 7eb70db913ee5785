#pragma once

#include <AppKit/NSView.h>

// A view whose clicks, and those on its subviews, reach its superview.
class QXEventIgnoringView : public NSView {
public:
    using NSView::NSView;
    std::shared_ptr<NSView> hitTest(NSPoint) override { return superview(); }
};
