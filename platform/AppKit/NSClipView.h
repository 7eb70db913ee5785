#pragma once

#include <AppKit/NSView.h>

#include <memory>

class NSScrollView;

// The window of a scroll view onto its document: its bounds origin is the point of the
// document at its corner, so scrolling moves the bounds. It is flipped when the document is.
class NSClipView : public NSView {
public:
    using NSView::NSView;

    const std::shared_ptr<NSView>& documentView() const { return _documentView; }
    void setDocumentView(std::shared_ptr<NSView> view);
    // The part of the document in sight, in the document's coordinates.
    NSRect documentVisibleRect() const;
    bool isFlipped() const override { return _documentView && _documentView->isFlipped(); }

    // Scrolls so that the point of the document is at the corner, as far as the document
    // and the content insets allow; the document then prepares what came into sight.
    virtual void scroll(NSPoint point);
    // The bounds origin nearest to `point` that keeps within the scrolling range.
    NSPoint constrainScrollPoint(NSPoint point) const;

    void setFrameSize(NSSize size) override;

    // The clip view whose document the view is, if any.
    static std::shared_ptr<NSClipView> ofDocument(const NSView& view);
    // The part of a document in sight: what its clip view shows, else its own visible part.
    static NSRect visiblePartOfDocument(const NSView& view);

private:
    std::shared_ptr<NSScrollView> scrollView() const;
    std::shared_ptr<NSView> _documentView;
};
