/*
 * Keeps a clip view, an optional vertical ruler and the document laid out and scrolled together.
 * Document calls pass through contentView(), which creates the clip view on first use and attaches
 * it once a shared_ptr owns the scroll view. Changes of size or ruler state end in tile(), which
 * divides the bounds between ruler and clip view. Scrolling moves the origin of the clip view's
 * bounds, and the document's frame is not touched here.
 */
#include <AppKit/NSScrollView.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSRulerView.h>
#include <Foundation/MainThread.h>

#include <algorithm>

NSScrollView::NSScrollView(NSRect frame) : NSView(frame) {}

void NSScrollView::awakeFromNib() {
    adoptContentView();
    NSView::awakeFromNib();
}

// Const because getters reach it, hence the mutable field and the const_cast. Before a shared_ptr
// owns this view, as during construction, the clip view is made but stays without a superview; a
// later call attaches it.
void NSScrollView::adoptContentView() const {
    if (!_contentView)
        _contentView = std::make_shared<NSClipView>(bounds());
    // A view joins the tree only once something owns it.
    if (!_contentView->superview() && !weak_from_this().expired())
        const_cast<NSScrollView*>(this)->addSubview(_contentView);
}

const std::shared_ptr<NSClipView>& NSScrollView::contentView() const {
    adoptContentView();
    return _contentView;
}

void NSScrollView::setContentView(std::shared_ptr<NSClipView> clipView) {
    platform::assertMainThread();
    if (!clipView || clipView == _contentView)
        return;
    // Holds the document while it changes clip views: the old one must let go of it before the new
    // one takes it.
    std::shared_ptr<NSView> document;
    if (_contentView) {
        document = _contentView->documentView();
        _contentView->setDocumentView(nullptr);
        _contentView->removeFromSuperview();
    }
    _contentView = std::move(clipView);
    _contentView->setFrame(bounds());
    adoptContentView();
    if (document)
        _contentView->setDocumentView(std::move(document));
}

std::shared_ptr<NSView> NSScrollView::documentView() const {
    return contentView()->documentView();
}

void NSScrollView::setDocumentView(std::shared_ptr<NSView> view) {
    contentView()->setDocumentView(std::move(view));
}

NSRect NSScrollView::documentVisibleRect() const {
    return contentView()->documentVisibleRect();
}

void NSScrollView::setContentInsets(NSEdgeInsets insets) {
    platform::assertMainThread();
    // Compare against the old inset before it is overwritten. With a top inset going from 0 to 20,
    // an origin at y 0 counts as at rest and moves to -20, while one at y 35 stays at 35.
    bool atRest = contentView()->bounds().origin.y == -_contentInsets.top;
    _contentInsets = insets;
    // A list resting at its top stays at its (new) top.
    auto origin = contentView()->bounds().origin;
    if (atRest)
        origin.y = -insets.top;
    contentView()->scroll(origin);
}

void NSScrollView::setFrameSize(NSSize size) {
    NSView::setFrameSize(size);
    tile();
}

void NSScrollView::setVerticalRulerView(std::shared_ptr<NSRulerView> ruler) {
    // The old ruler has to leave here, since tile() looks at the current ruler alone.
    if (_verticalRulerView && _verticalRulerView->superview().get() == this)
        _verticalRulerView->removeFromSuperview();
    _verticalRulerView = std::move(ruler);
    tile();
}

void NSScrollView::setHasVerticalRuler(bool has) {
    _hasVerticalRuler = has;
    tile();
}

void NSScrollView::setRulersVisible(bool visible) {
    _rulersVisible = visible;
    tile();
}

void NSScrollView::tile() {
    auto clip = contentView();
    NSRect content = bounds();
    content.origin = {0, 0};
    auto& ruler = _verticalRulerView;
    bool shown = ruler && _hasVerticalRuler && _rulersVisible;
    if (ruler) {
        if (shown) {
            // Capping the thickness at the available width keeps the clip view's width from going
            // negative. In bounds 200 wide, a ruler of 40 leaves the clip view x 40 and width 160;
            // one of 300 is cut to 200 and leaves 0.
            CGFloat thickness = std::min(ruler->requiredThickness(), content.width());
            ruler->setFrame(NSMakeRect(0, 0, thickness, content.height()));
            if (ruler->superview().get() != this && !weak_from_this().expired())
                addSubview(ruler);
            content = NSMakeRect(thickness, 0, content.width() - thickness, content.height());
        } else if (ruler->superview().get() == this) {
            ruler->removeFromSuperview();
        }
    }
    if (clip->frame() != content)
        clip->setFrame(content);
}

void NSScrollView::reflectScrolledClipView(NSClipView&) {
    if (_verticalRulerView && _verticalRulerView->superview().get() == this)
        _verticalRulerView->setNeedsDisplay(true);
}

void NSScrollView::scrollWheel(const NSEvent& event) {
    auto& center = NotificationCenter::defaultCenter();
    // Holds the view alive while observers run, and serves as the notifications' sender. It needs
    // a view already owned by a shared_ptr.
    auto self = shared_from_this();
    center.post(willStartLiveScrollNotification, self);
    auto clip = contentView();
    auto origin = clip->bounds().origin;
    // A positive delta moves the content down: the view shows what lies above.
    CGFloat dy = clip->isFlipped() ? -event.scrollingDeltaY() : event.scrollingDeltaY();
    // From y 50, a vertical delta of 10 leads to 40 in a flipped clip view and to 60 in an
    // unflipped one.
    clip->scroll({origin.x - event.scrollingDeltaX(), origin.y + dy});
    center.post(didLiveScrollNotification, self);
    center.post(didEndLiveScrollNotification, self);
}
