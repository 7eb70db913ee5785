/*
 * Switches a view between zero height and its remembered height, with a flag that makes repeated
 * calls harmless.
 */
#include <QXCoreUI/QXAutocollapsingView.h>

#include <AppKit/NSAnimationContext.h>

void QXAutocollapsingView::collapse(bool animated) {
    if (_collapsed)
        return;
    _collapsed = true;
    // Must be read before the frame shrinks: expand() has no other record of the height.
    _expandedHeight = frame().height();
    NSSize size{frame().width(), 0};
    if (animated)
        animator()->setFrameSize(size);
    else
        setFrameSize(size);
    setHidden(true);
}

void QXAutocollapsingView::expand(bool animated) {
    if (!_collapsed)
        return;
    _collapsed = false;
    setHidden(false);
    NSSize size{frame().width(), _expandedHeight};
    if (animated)
        animator()->setFrameSize(size);
    else
        setFrameSize(size);
}
