#pragma once

#include <AppKit/NSImageView.h>

// An image whose clicks reach its superview.
class QXEventIgnoringImageView : public NSImageView {
public:
    using NSImageView::NSImageView;
    std::shared_ptr<NSView> hitTest(NSPoint) override { return superview(); }
};
