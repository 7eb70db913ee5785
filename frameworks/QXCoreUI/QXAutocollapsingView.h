#pragma once

#include <AppKit/NSView.h>

// A bar that folds away to no height and unfolds to the height it had, hiding itself
// while folded.
class QXAutocollapsingView : public NSView {
public:
    bool isCollapsed() const { return _collapsed; }
    void collapse(bool animated);
    void expand(bool animated);

private:
    bool _collapsed = false;
    CGFloat _expandedHeight = 0;
};
