/*
 * Scrolls a document by moving the clip view's bounds origin. Replacing the document and resizing
 * the clip view both end in scroll(), which clamps the origin to the range that the document size,
 * visible size and insets allow, then informs the scroll view, then has the document prepare what
 * is in sight. A view inside the document gets there through scrollToVisible(), which works out
 * the smallest move and hands it to the nearest clip view around it.
 */
#include <AppKit/NSClipView.h>

#include <AppKit/NSScrollView.h>
#include <Foundation/MainThread.h>

#include <algorithm>

void NSClipView::setDocumentView(std::shared_ptr<NSView> view) {
    platform::assertMainThread();
    // The old document may have moved to another superview meanwhile, so it is removed only while
    // this view still holds it.
    if (_documentView && _documentView->superview().get() == this)
        _documentView->removeFromSuperview();
    _documentView = std::move(view);
    if (!_documentView)
        return;
    addSubview(_documentView);
    _documentView->setFrameOrigin({0, 0});
    // The current origin may lie outside the new document's range, so it is clamped afresh.
    scroll(bounds().origin);
}

NSRect NSClipView::documentVisibleRect() const {
    if (!_documentView)
        return bounds();
    return _documentView->convertFromView(bounds(), this);
}

std::shared_ptr<NSClipView> NSClipView::ofDocument(const NSView& view) {
    auto clip = std::dynamic_pointer_cast<NSClipView>(view.superview());
    return clip && clip->documentView().get() == &view ? clip : nullptr;
}

NSRect NSClipView::visiblePartOfDocument(const NSView& view) {
    if (auto clip = ofDocument(view))
        return clip->documentVisibleRect();
    return view.visibleRect();
}

std::shared_ptr<NSScrollView> NSClipView::scrollView() const {
    return std::dynamic_pointer_cast<NSScrollView>(superview());
}

// With a document 500 high, 200 in sight and insets of 10 at the top and 20 at the bottom, y runs
// from -10 to 320 when flipped, else from -20 to 310. When everything fits, the upper limit is
// raised to the lower one.
NSPoint NSClipView::constrainScrollPoint(NSPoint point) const {
    NSEdgeInsets insets;
    if (auto scroll = scrollView())
        insets = scroll->contentInsets();
    NSSize document = _documentView ? _documentView->frame().size : NSSize{};
    NSSize visible = frame().size;
    auto clamp = [](CGFloat value, CGFloat low, CGFloat high) {
        return std::max(low, std::min(value, high));
    };
    // Flipped documents scroll down from their top, others up from their bottom; the
    // insets add room at both ends.
    CGFloat maxY = std::max(-insets.top, document.height - visible.height + insets.bottom);
    CGFloat minY = -insets.top;
    if (!isFlipped()) {
        minY = -insets.bottom;
        maxY = std::max(minY, document.height - visible.height + insets.top);
    }
    CGFloat maxX = std::max(-insets.left, document.width - visible.width + insets.right);
    return {clamp(point.x, -insets.left, maxX), clamp(point.y, minY, maxY)};
}

void NSClipView::scroll(NSPoint point) {
    platform::assertMainThread();
    setBoundsOrigin(constrainScrollPoint(point));
    if (auto scroll = scrollView())
        scroll->reflectScrolledClipView(*this);
    if (_documentView)
        _documentView->prepareContent(documentVisibleRect());
}

void NSClipView::setFrameSize(NSSize size) {
    NSView::setFrameSize(size);
    scroll(bounds().origin);
}

std::shared_ptr<NSScrollView> NSView::enclosingScrollView() const {
    for (auto view = superview(); view; view = view->superview())
        if (auto scroll = std::dynamic_pointer_cast<NSScrollView>(view))
            return scroll;
    return nullptr;
}

bool NSView::scrollToVisible(NSRect rect) {
    for (auto view = superview(); view; view = view->superview()) {
        auto clip = std::dynamic_pointer_cast<NSClipView>(view);
        if (!clip || !clip->documentView() || !isDescendant(*clip->documentView()))
            continue;
        auto& document = clip->documentView();
        auto target = document->convertFromView(rect, this);
        auto visible = clip->documentVisibleRect();
        auto origin = clip->bounds().origin;
        // A rect larger than the visible part stops at its near edge: with 0 to 100 in sight, a
        // target from 50 to 250 moves by min(150, 50) = 50.
        if (target.minY() < visible.minY())
            origin.y += target.minY() - visible.minY();
        else if (target.maxY() > visible.maxY())
            origin.y += std::min(target.maxY() - visible.maxY(), target.minY() - visible.minY());
        if (target.minX() < visible.minX())
            origin.x += target.minX() - visible.minX();
        else if (target.maxX() > visible.maxX())
            origin.x += std::min(target.maxX() - visible.maxX(), target.minX() - visible.minX());
        if (origin == clip->bounds().origin)
            return false;
        clip->scroll(origin);
        return true;
    }
    return false;
}
