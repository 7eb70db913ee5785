#pragma once

#include <AppKit/NSClipView.h>
#include <AppKit/NSGeometry.h>
#include <AppKit/NSView.h>
#include <Foundation/NotificationCenter.h>

#include <memory>

// A view that shows part of a larger document through its clip view and scrolls it. The
// content insets widen the range it scrolls over: a list at rest at its top shows its
// first row below the top inset. A scroll-wheel event scrolls it live, with the live
// scroll notifications.
class NSRulerView;

// How a scroll view's edge is drawn.
enum class NSBorderType : int { noBorder = 0, lineBorder = 1, bezelBorder = 2, grooveBorder = 3 };

class NSScrollView : public NSView {
public:
    static inline const NSNotificationName willStartLiveScrollNotification{
        "NSScrollViewWillStartLiveScrollNotification"};
    static inline const NSNotificationName didLiveScrollNotification{"NSScrollViewDidLiveScrollNotification"};
    static inline const NSNotificationName didEndLiveScrollNotification{
        "NSScrollViewDidEndLiveScrollNotification"};

    explicit NSScrollView(NSRect frame = {});
    // Takes the clip view into the view tree; call once owned by a shared_ptr.
    void awakeFromNib() override;

    const std::shared_ptr<NSClipView>& contentView() const;
    // Puts a clip view (of a subclass, say) in place of the current one; the document moves
    // over to it.
    void setContentView(std::shared_ptr<NSClipView> clipView);
    std::shared_ptr<NSView> documentView() const;
    void setDocumentView(std::shared_ptr<NSView> view);
    NSRect documentVisibleRect() const;

    NSEdgeInsets contentInsets() const { return _contentInsets; }
    void setContentInsets(NSEdgeInsets insets);
    bool automaticallyAdjustsContentInsets() const { return _automaticallyAdjustsContentInsets; }
    void setAutomaticallyAdjustsContentInsets(bool adjusts) { _automaticallyAdjustsContentInsets = adjusts; }
    bool hasVerticalScroller() const { return _hasVerticalScroller; }
    void setHasVerticalScroller(bool has) { _hasVerticalScroller = has; }
    bool hasHorizontalScroller() const { return _hasHorizontalScroller; }
    void setHasHorizontalScroller(bool has) { _hasHorizontalScroller = has; }

    NSBorderType borderType() const { return _borderType; }
    void setBorderType(NSBorderType type) { _borderType = type; }

    // The vertical ruler, shown at the leading edge beside the clip view while the scroll
    // view has one and shows its rulers.
    const std::shared_ptr<NSRulerView>& verticalRulerView() const { return _verticalRulerView; }
    void setVerticalRulerView(std::shared_ptr<NSRulerView> ruler);
    bool hasVerticalRuler() const { return _hasVerticalRuler; }
    void setHasVerticalRuler(bool has);
    bool rulersVisible() const { return _rulersVisible; }
    void setRulersVisible(bool visible);
    // Places the ruler and the clip view in the bounds.
    void tile();

    // Called by the clip view after it scrolled: a shown ruler follows the document.
    virtual void reflectScrolledClipView(NSClipView& clipView);

    void setFrameSize(NSSize size) override;
    void scrollWheel(const NSEvent& event) override;

private:
    void adoptContentView() const;

    mutable std::shared_ptr<NSClipView> _contentView;
    NSEdgeInsets _contentInsets;
    bool _automaticallyAdjustsContentInsets = true;
    bool _hasVerticalScroller = true;
    bool _hasHorizontalScroller = false;
    NSBorderType _borderType = NSBorderType::noBorder;
    std::shared_ptr<NSRulerView> _verticalRulerView;
    bool _hasVerticalRuler = false;
    bool _rulersVisible = false;
};
