#pragma once

#include <AppKit/NSView.h>

// A background that takes dropped links and text and hands them to the link funnel.
class QXLinkAcceptingView : public NSView {
public:
    using NSView::NSView;

    void awakeFromNib() override;
    NSDragOperation draggingEntered(const NSDraggingInfo& sender) override;
    bool performDragOperation(const NSDraggingInfo& sender) override;
};
