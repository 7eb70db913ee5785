#pragma once

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSAppearance.h>
#include <AppKit/NSGeometry.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSResponder.h>
#include <Foundation/NotificationCenter.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class CALayer;
class NSDraggingItem;
struct NSDrawingCommand;
class NSGraphicsContext;
class NSDraggingInfo;
class NSDraggingSession;
class NSDraggingSource;
struct NSDragOperation;
class NSEvent;
class NSLayoutConstraint;
class NSMenu;
class NSScrollView;
class NSTrackingArea;
class NSWindow;

// A rectangle of a window's view tree. Headless: it holds its frame, its place in the tree
// and its look (hidden, alpha, layer, appearance) as recorded state; display() records it
// and what lies in it into the current NSGraphicsContext, nothing is rasterised. An event
// it does not handle goes to its superview. Setters run on the main thread only.
class NSView : public NSResponder {
public:
    // Posted after the frame changed, by views that post it (postsFrameChangedNotifications).
    static inline const NSNotificationName frameDidChangeNotification{"NSViewFrameDidChangeNotification"};

    // How a view follows a change of its superview's size.
    struct AutoresizingMask {
        unsigned rawValue = 0;

        static constexpr unsigned notSizable = 0;
        static constexpr unsigned minXMargin = 1;
        static constexpr unsigned width = 2;
        static constexpr unsigned maxXMargin = 4;
        static constexpr unsigned minYMargin = 8;
        static constexpr unsigned height = 16;
        static constexpr unsigned maxYMargin = 32;

        constexpr bool contains(unsigned flags) const { return (rawValue & flags) == flags; }
        friend bool operator==(const AutoresizingMask&, const AutoresizingMask&) = default;
    };
    enum class OrderingMode : int { below = -1, out = 0, above = 1 };

    NSView() = default;
    explicit NSView(NSRect frame) : _frame(frame) {}
    ~NSView() override;

    // Geometry. The frame is in the superview's coordinates; the bounds origin is the point
    // of the view's own coordinates at its frame's corner (a clip view scrolls by it).
    NSRect frame() const { return _frame; }
    void setFrame(NSRect frame);
    virtual void setFrameOrigin(NSPoint origin);
    virtual void setFrameSize(NSSize size);
    NSRect bounds() const { return NSRect{_boundsOrigin, _frame.size}; }
    virtual void setBoundsOrigin(NSPoint origin);
    virtual bool isFlipped() const { return false; }
    // The part of the bounds that no enclosing view cuts off.
    NSRect visibleRect() const;
    // Off unless asked for: few views have anyone following their frames.
    bool postsFrameChangedNotifications() const { return _postsFrameChangedNotifications; }
    void setPostsFrameChangedNotifications(bool posts) { _postsFrameChangedNotifications = posts; }

    // Between the view's coordinates and another view's (none: the window's).
    NSPoint convertFromView(NSPoint point, const NSView* view) const;
    NSPoint convertToView(NSPoint point, const NSView* view) const;
    NSRect convertFromView(const NSRect& rect, const NSView* view) const;
    NSRect convertToView(const NSRect& rect, const NSView* view) const;

    // The tree.
    const std::vector<std::shared_ptr<NSView>>& subviews() const { return _subviews; }
    std::shared_ptr<NSView> superview() const { return _superview.lock(); }
    void addSubview(const std::shared_ptr<NSView>& view);
    void addSubview(const std::shared_ptr<NSView>& view, OrderingMode place,
                    const std::shared_ptr<NSView>& other);
    void removeFromSuperview();
    bool isDescendant(const NSView& view) const;
    // The window whose view tree holds this view.
    std::shared_ptr<NSWindow> window() const;
    std::shared_ptr<NSScrollView> enclosingScrollView() const;
    virtual void viewWillMoveToWindow(const std::shared_ptr<NSWindow>& window) { (void)window; }
    virtual void viewDidMoveToWindow() {}
    virtual void viewDidMoveToSuperview() {}
    // The superview, unless another next responder was set.
    std::shared_ptr<NSResponder> nextResponder() const override;

    // Look.
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden);
    bool isHiddenOrHasHiddenAncestor() const;
    CGFloat alphaValue() const { return _alphaValue; }
    // Animates through animator(). Kept as given, outside 0 to 1 too; drawing clamps it.
    void setAlphaValue(CGFloat alpha);
    const std::string& identifier() const { return _identifier; }
    void setIdentifier(std::string identifier) { _identifier = std::move(identifier); }
    // The view's own appearance; none lets the superview's (or window's) apply.
    const std::shared_ptr<NSAppearance>& appearance() const { return _appearance; }
    void setAppearance(std::shared_ptr<NSAppearance> appearance);
    // What the view is drawn in; a view class may fix its own, and its subviews follow it.
    virtual std::shared_ptr<NSAppearance> effectiveAppearance() const;
    virtual bool isOpaque() const { return false; }
    // Whether what it and its subviews draw is cut at its bounds.
    bool clipsToBounds() const { return _clipsToBounds; }
    void setClipsToBounds(bool clips) { _clipsToBounds = clips; }
    // Whether what lies behind may show through it in a vibrant appearance.
    virtual bool allowsVibrancy() const { return false; }
    // Whether the controls in it take the compact metrics of macOS 26 and later.
    bool prefersCompactControlSizeMetrics() const { return _prefersCompactControlSizeMetrics; }
    void setPrefersCompactControlSizeMetrics(bool prefers) { _prefersCompactControlSizeMetrics = prefers; }

    // The layer: a view that wants one gets a layer of its bounds; an installed layer
    // becomes the view's layer as it is.
    bool wantsLayer() const { return _wantsLayer; }
    void setWantsLayer(bool wants);
    const std::shared_ptr<CALayer>& layer() const { return _layer; }
    void setLayer(std::shared_ptr<CALayer> layer);

    // Sizing.
    AutoresizingMask autoresizingMask() const { return _autoresizingMask; }
    void setAutoresizingMask(AutoresizingMask mask) { _autoresizingMask = mask; }
    bool autoresizesSubviews() const { return _autoresizesSubviews; }
    void setAutoresizesSubviews(bool resizes) { _autoresizesSubviews = resizes; }
    virtual void resizeSubviews(NSSize oldSize);
    virtual void resize(NSSize oldSuperviewSize);
    bool translatesAutoresizingMaskIntoConstraints() const { return _translatesAutoresizingMask; }
    void setTranslatesAutoresizingMaskIntoConstraints(bool translates) {
        _translatesAutoresizingMask = translates;
    }
    virtual NSSize intrinsicContentSize() const { return {NSViewNoIntrinsicMetric, NSViewNoIntrinsicMetric}; }
    virtual NSSize fittingSize() const { return _frame.size; }

    // Constraints, as recorded.
    const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints() const { return _constraints; }
    void addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);
    void addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints);
    void removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint);

    // The deepest visible view at the point of the superview's coordinates, none outside.
    virtual std::shared_ptr<NSView> hitTest(NSPoint point);
    virtual bool acceptsFirstMouse(const NSEvent* event) const {
        (void)event;
        return false;
    }

    // The context menu for a right click at the event; none by default. A right click
    // pops it up at the pointer, and goes on to the next responder when there is none.
    virtual std::shared_ptr<NSMenu> menu(const NSEvent& event);
    void rightMouseDown(const NSEvent& event) override;

    // Pointer tracking.
    const std::vector<std::shared_ptr<NSTrackingArea>>& trackingAreas() const { return _trackingAreas; }
    void addTrackingArea(const std::shared_ptr<NSTrackingArea>& area);
    void removeTrackingArea(const std::shared_ptr<NSTrackingArea>& area);
    // Called when the view's place on screen may have changed (it entered a window, its
    // frame changed), so that it can renew its areas.
    virtual void updateTrackingAreas() {}

    // Drawing.
    virtual void draw(NSRect dirtyRect) { (void)dirtyRect; }
    bool needsDisplay() const { return _needsDisplay; }
    void setNeedsDisplay(bool needsDisplay) { _needsDisplay = needsDisplay; }
    // Records the view, its layer and its visible subviews, back to front, into the current
    // graphics context, in this view's coordinates.
    void display();
    // display() into a new recording of the bounds.
    std::vector<NSDrawingCommand> recordDisplay();

    // Called when a table takes the view from its reuse queue for another row.
    virtual void prepareForReuse() {}

    // Scrolling: the enclosing clip view prepares this part of the document.
    virtual void prepareContent(NSRect rect) { _preparedContentRect = rect; }
    NSRect preparedContentRect() const { return _preparedContentRect; }
    // Scrolls the enclosing clip view as little as it takes to show the rectangle.
    bool scrollToVisible(NSRect rect);

    // Drags.
    void registerForDraggedTypes(const std::vector<NSPasteboard::PasteboardType>& types);
    void unregisterDraggedTypes() { _draggedTypes.clear(); }
    const std::vector<NSPasteboard::PasteboardType>& registeredDraggedTypes() const { return _draggedTypes; }
    std::shared_ptr<NSDraggingSession> beginDraggingSession(const std::vector<NSDraggingItem>& items,
                                                            const NSEvent& event,
                                                            const std::shared_ptr<NSDraggingSource>& source);
    // A drag over the view, when it is registered for a type the drag carries: what it
    // would do with a drop (none: refused), the drag leaving, and the drop itself.
    virtual NSDragOperation draggingEntered(const NSDraggingInfo& sender);
    // By default the answer of draggingEntered().
    virtual NSDragOperation draggingUpdated(const NSDraggingInfo& sender);
    virtual void draggingExited(const NSDraggingInfo& sender) { (void)sender; }
    virtual bool prepareForDragOperation(const NSDraggingInfo& sender) {
        (void)sender;
        return true;
    }
    virtual bool performDragOperation(const NSDraggingInfo& sender) {
        (void)sender;
        return false;
    }
    virtual void concludeDragOperation(const NSDraggingInfo& sender) { (void)sender; }

    NSAnimator<NSView> animator() { return NSAnimator<NSView>(*this); }

protected:
    // Display of one view: the layer's content, draw(), then the subviews.
    void displayRecursively(NSGraphicsContext& context);
    // Whether the bounds cut off what the subviews show outside them.
    virtual bool clipsSubviews() const { return true; }

private:
    friend class NSWindow;
    void setWindow(const std::shared_ptr<NSWindow>& window);
    // The part of the view's coordinates that its ancestors let through; none when none cuts.
    std::optional<NSRect> clipOfAncestors() const;
    void renewTrackingAreaStates();
    void syncBackingLayer();

    NSRect _frame;
    NSPoint _boundsOrigin;
    bool _hidden = false;
    CGFloat _alphaValue = 1;
    bool _needsDisplay = false;
    bool _wantsLayer = false;
    bool _clipsToBounds = false;
    bool _postsFrameChangedNotifications = false;
    bool _autoresizesSubviews = true;
    bool _translatesAutoresizingMask = true;
    bool _prefersCompactControlSizeMetrics = false;
    AutoresizingMask _autoresizingMask;
    std::string _identifier;
    std::shared_ptr<NSAppearance> _appearance;
    std::shared_ptr<CALayer> _layer;
    std::vector<std::shared_ptr<NSView>> _subviews;
    std::weak_ptr<NSView> _superview;
    std::weak_ptr<NSWindow> _window;
    std::vector<std::shared_ptr<NSLayoutConstraint>> _constraints;
    std::vector<std::shared_ptr<NSTrackingArea>> _trackingAreas;
    std::vector<NSPasteboard::PasteboardType> _draggedTypes;
    NSRect _preparedContentRect;
};
