#pragma once

#include <AppKit/NSView.h>

// The zone that fills an empty window and takes dropped content. Its mode says whether the
// zone invites a drop (the window has nothing else to show) or stands back behind content.
class SRDropZoneView : public NSView {
public:
    enum class Mode : int { empty = 0, hovering = 1, behindContent = 2 };

    using NSView::NSView;

    Mode mode() const { return _mode; }
    // Behind content the zone hides, so that the content takes its clicks.
    void setMode(Mode mode);

    bool acceptsFirstResponder() const override { return true; }

private:
    Mode _mode = Mode::empty;
};
