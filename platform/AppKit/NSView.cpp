/*
 * Keeps a tree of views with their recorded state and turns it into drawing commands. Points
 * travel between views by way of window coordinates, one superview at a time; rectangles,
 * clipping, hit tests and drawing follow the same rule of frame, bounds origin and flip. A change
 * of size runs down the tree through the autoresizing masks, and a change of window runs down it
 * too, resetting the tracking areas on the way. A parent owns its subviews, while each subview
 * refers back to its superview and window weakly.
 */
#include <AppKit/NSView.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSLayoutConstraint.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSWindow.h>
#include <Foundation/MainThread.h>
#include <QuartzCore/CALayer.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace {

// From a view's coordinates to its superview's (or, for a view without one, its window's).
bool flipsAgainstSuperview(const NSView& view) {
    // A view without a superview is compared with its window, whose coordinates count as not
    // flipped.
    auto parent = view.superview();
    return view.isFlipped() != (parent ? parent->isFlipped() : false);
}

// With a frame of (10, 20, 100, 50) and a zero bounds origin, the point (5, 5) becomes (15, 25).
// If the two views differ in flipping, y is counted down from the frame's far edge instead: 70 - 5
// = 65.
NSPoint toSuperview(const NSView& view, NSPoint p) {
    auto frame = view.frame();
    auto origin = view.bounds().origin;
    CGFloat x = frame.minX() + (p.x - origin.x);
    CGFloat y =
        flipsAgainstSuperview(view) ? frame.maxY() - (p.y - origin.y) : frame.minY() + (p.y - origin.y);
    return {x, y};
}

// The exact inverse of toSuperview(); the two must change together, or conversions there and back
// no longer agree.
NSPoint fromSuperview(const NSView& view, NSPoint q) {
    auto frame = view.frame();
    auto origin = view.bounds().origin;
    CGFloat x = q.x - frame.minX() + origin.x;
    CGFloat y = flipsAgainstSuperview(view) ? frame.maxY() - q.y + origin.y : q.y - frame.minY() + origin.y;
    return {x, y};
}

// Converts two opposite corners and rebuilds the rectangle from them. A flip swaps which corner
// has the smaller y, so the minimum and the absolute difference keep the size from turning
// negative: corners at y 70 and 60 give y 60 and height 10.
NSRect rectThrough(const NSRect& rect, const std::function<NSPoint(NSPoint)>& convert) {
    auto a = convert(rect.origin);
    auto b = convert({rect.maxX(), rect.maxY()});
    return NSMakeRect(std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y));
}

// The child's coordinates as the drawing transform of its superview's.
NSGraphicsContext::Transform childTransform(const NSView& child) {
    // The offsets are what toSuperview() gives for the point (0, 0), and the last number is the
    // direction of y. Drawing and point conversion agree only while both use the same formula.
    auto frame = child.frame();
    auto origin = child.bounds().origin;
    if (flipsAgainstSuperview(child))
        return {frame.minX() - origin.x, frame.maxY() + origin.y, -1};
    return {frame.minX() - origin.x, frame.minY() - origin.y, 1};
}

std::shared_ptr<const NSImage> imageContents(const CALayer& layer) {
    if (auto image = layer.contentsAs<NSImage>())
        return image;
    return layer.contentsAs<const NSImage>();
}

// A view's own layer takes the view's opacity, which the caller has applied already.
void recordLayer(NSGraphicsContext& context, const CALayer& layer, NSRect rect, bool ownLayerOfView = false) {
    // Leaves before the context is touched, so there is nothing to restore; the sublayers are
    // skipped along with the layer.
    if (layer.isHidden() || layer.opacity() <= 0)
        return;
    // Opacities multiply down the layer tree: a layer at 0.5 inside 0.8 records at 0.4. The outer
    // value is put back at the end so that the next sibling does not inherit it.
    CGFloat outer = context.opacity();
    if (!ownLayerOfView)
        context.setOpacity(outer * layer.opacity());
    auto rounded = [&](NSDrawingCommand command) {
        command.xRadius = command.yRadius = layer.cornerRadius();
        command.maskedCorners = layer.maskedCorners().rawValue;
        command.fromLayer = true;
        return command;
    };
    using Kind = NSDrawingCommand::Kind;
    auto shape =
        layer.cornerRadius() > 0 ? NSDrawingCommand::Shape::roundedRect : NSDrawingCommand::Shape::path;
    if (auto& background = layer.backgroundColor())
        context.record(rounded(
            NSDrawingCommand::shapeCommand(Kind::fill, shape, rect, {}, NSColor::fromCGColor(*background))));
    if (auto image = imageContents(layer)) {
        auto command = rounded(NSDrawingCommand::drawnImage(rect, image));
        // Only a masking layer cuts its image to the rounded corners; the background and border
        // stay rounded either way.
        if (!layer.masksToBounds())
            command.xRadius = command.yRadius = 0;
        command.contentsGravity = layer.contentsGravity();
        context.record(command);
    }
    // A sublayer's frame is in the layer's bounds coordinates, while rect is where those bounds
    // lie in the view. With rect at (10, 20) and bounds starting at (0, 5), a sublayer at (3, 7)
    // is recorded at (13, 22).
    for (const auto& sublayer : layer.sublayersInDrawingOrder()) {
        auto frame = sublayer->frame();
        recordLayer(context, *sublayer,
                    frame.offsetBy(rect.minX() - layer.bounds().minX(), rect.minY() - layer.bounds().minY()));
    }
    // Recorded after the sublayers, so the border lies over them.
    if (auto& border = layer.borderColor(); border && layer.borderWidth() > 0)
        context.record(rounded(NSDrawingCommand::shapeCommand(
            Kind::stroke, shape, rect, {}, NSColor::fromCGColor(*border), layer.borderWidth())));
    context.setOpacity(outer);
}

// A view without a layer sorts as if its position were 0.
CGFloat zPosition(const NSView& view) {
    return view.layer() ? view.layer()->zPosition() : 0;
}

} // namespace

NSView::~NSView() = default;

void NSView::setFrame(NSRect frame) {
    platform::assertMainThread();
    // Asked before beginProxy() changes the animation state, and the old frame is kept, since the
    // setters below overwrite it. Both setters are virtual, so subclasses see each part change.
    // When both parts change, a view that posts frame notifications posts two, the first with the
    // new origin and still the old size.
    bool animating = NSAnimationContext::isAnimating(this);
    NSRect old = _frame;
    // The two parts change as plain changes; the animation, if any, is of the frame.
    NSAnimationContext::beginProxy(nullptr);
    if (frame.origin != _frame.origin)
        setFrameOrigin(frame.origin);
    if (frame.size != _frame.size)
        setFrameSize(frame.size);
    NSAnimationContext::endProxy();
    if (animating)
        NSAnimationContext::animate(weak_from_this(), this, "frame", old, _frame);
}

void NSView::setFrameOrigin(NSPoint origin) {
    platform::assertMainThread();
    NSRect old = _frame;
    _frame.origin = origin;
    NSAnimationContext::propertyChanged(weak_from_this(), this, "frame", old, _frame);
    updateTrackingAreas();
    // shared_from_this() throws for an object that no shared pointer owns, as during construction,
    // so such a view posts nothing.
    if (_postsFrameChangedNotifications && old.origin != origin && !weak_from_this().expired())
        NotificationCenter::defaultCenter().post(frameDidChangeNotification, shared_from_this());
}

void NSView::setFrameSize(NSSize size) {
    platform::assertMainThread();
    NSRect old = _frame;
    _frame.size = size;
    NSAnimationContext::propertyChanged(weak_from_this(), this, "frame", old, _frame);
    syncBackingLayer();
    // Must come after _frame holds the new size: resize() is handed only the old size and reads
    // the new one from its superview's frame.
    if (_autoresizesSubviews && old.size != size)
        resizeSubviews(old.size);
    updateTrackingAreas();
    _needsDisplay = true;
    if (_postsFrameChangedNotifications && old.size != size && !weak_from_this().expired())
        NotificationCenter::defaultCenter().post(frameDidChangeNotification, shared_from_this());
}

void NSView::setBoundsOrigin(NSPoint origin) {
    platform::assertMainThread();
    _boundsOrigin = origin;
    updateTrackingAreas();
}

// Works from the outermost view inwards: the superview's own clip is cut by its bounds and then
// moved into this view's coordinates. This view's bounds are left to visibleRect(). For a
// superview 100 wide and a frame at x 80 with width 50, the clip spans x -80 to 20, and
// visibleRect() keeps 0 to 20.
std::optional<NSRect> NSView::clipOfAncestors() const {
    auto parent = superview();
    if (!parent)
        return std::nullopt;
    auto outer = parent->clipOfAncestors();
    if (parent->clipsSubviews())
        outer = outer ? outer->intersection(parent->bounds()) : parent->bounds();
    if (!outer)
        return std::nullopt;
    return rectThrough(*outer, [this](NSPoint p) { return fromSuperview(*this, p); });
}

NSRect NSView::visibleRect() const {
    auto clip = clipOfAncestors();
    return clip ? bounds().intersection(*clip) : bounds();
}

NSPoint NSView::convertToView(NSPoint point, const NSView* view) const {
    // Up to the window, then down to the view.
    for (const NSView* v = this; v; v = v->superview().get())
        point = toSuperview(*v, point);
    return view ? view->convertFromView(point, nullptr) : point;
}

// With no view given, the point is already in window coordinates. Otherwise convertToView() is
// called with none, which stops the two methods from calling each other without end.
NSPoint NSView::convertFromView(NSPoint point, const NSView* view) const {
    if (view)
        point = view->convertToView(point, nullptr);
    // The chain is gathered from this view outwards but applied backwards, because the outermost
    // frame has to be undone first.
    std::vector<const NSView*> chain;
    for (const NSView* v = this; v; v = v->superview().get())
        chain.push_back(v);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        point = fromSuperview(**it, point);
    return point;
}

NSRect NSView::convertToView(const NSRect& rect, const NSView* view) const {
    return rectThrough(rect, [this, view](NSPoint p) { return convertToView(p, view); });
}

NSRect NSView::convertFromView(const NSRect& rect, const NSView* view) const {
    return rectThrough(rect, [this, view](NSPoint p) { return convertFromView(p, view); });
}

void NSView::addSubview(const std::shared_ptr<NSView>& view) {
    addSubview(view, OrderingMode::above, nullptr);
}

void NSView::addSubview(const std::shared_ptr<NSView>& view, OrderingMode place,
                        const std::shared_ptr<NSView>& other) {
    platform::assertMainThread();
    // Adding a view to itself or to one of its own descendants would make a cycle, and the walks
    // up the superviews would never end.
    if (!view || view.get() == this || isDescendant(*view))
        return;
    // Within the same superview the view is only reordered: it never leaves the window, so
    // setWindow() below finds nothing changed and sends no window callbacks.
    if (view->superview().get() == this)
        std::erase_if(_subviews, [&](const auto& v) { return v == view; });
    else
        view->removeFromSuperview();
    // Searched after the removal, which would invalidate the iterator. If the other view is null
    // or not a subview, the new one goes to the very bottom or top. In a, b, c, placing x above a
    // gives a, x, b, c; placing it below none gives x, a, b, c.
    auto at = std::find(_subviews.begin(), _subviews.end(), other);
    if (at == _subviews.end())
        at = place == OrderingMode::below ? _subviews.begin() : _subviews.end();
    else if (place != OrderingMode::below)
        ++at;
    _subviews.insert(at, view);
    // Set before the window, so that callbacks run by setWindow() can already reach the superview
    // and convert coordinates.
    view->_superview = sharedAs<NSView>();
    view->setWindow(_window.lock());
    view->viewDidMoveToSuperview();
}

void NSView::removeFromSuperview() {
    platform::assertMainThread();
    auto parent = superview();
    if (!parent)
        return;
    auto self = sharedAs<NSView>(); // the parent may hold the last reference
    std::erase_if(parent->_subviews, [this](const auto& v) { return v.get() == this; });
    // The tree links are cut before the callbacks run, so those callbacks find the view already
    // without a superview.
    _superview.reset();
    setWindow(nullptr);
    viewDidMoveToSuperview();
}

// A view counts as its own descendant.
bool NSView::isDescendant(const NSView& view) const {
    for (const NSView* v = this; v; v = v->superview().get())
        if (v == &view)
            return true;
    return false;
}

std::shared_ptr<NSWindow> NSView::window() const {
    return _window.lock();
}

void NSView::setWindow(const std::shared_ptr<NSWindow>& window) {
    if (_window.lock() == window)
        return;
    // Runs while window() still returns the old window, which gives overrides a last chance to
    // undo what they set up there.
    viewWillMoveToWindow(window);
    _window = window;
    // What was known of the pointer belonged to the old window, so each area returns to its
    // starting state.
    for (auto& area : _trackingAreas)
        area->_inside = area->_options.contains(NSTrackingArea::Options::assumeInside) ? std::optional(true)
                                                                                       : std::nullopt;
    // A copy is walked because the callbacks may add or remove subviews. The subviews are finished
    // before this view hears viewDidMoveToWindow().
    for (const auto& view : std::vector(_subviews))
        view->setWindow(window);
    if (window) {
        renewTrackingAreaStates();
        updateTrackingAreas();
    }
    viewDidMoveToWindow();
}

std::shared_ptr<NSResponder> NSView::nextResponder() const {
    if (auto next = NSResponder::nextResponder())
        return next;
    return superview();
}

void NSView::setHidden(bool hidden) {
    platform::assertMainThread();
    _hidden = hidden;
}

bool NSView::isHiddenOrHasHiddenAncestor() const {
    for (const NSView* v = this; v; v = v->superview().get())
        if (v->isHidden())
            return true;
    return false;
}

void NSView::setAlphaValue(CGFloat alpha) {
    platform::assertMainThread();
    CGFloat from = _alphaValue;
    _alphaValue = alpha;
    NSAnimationContext::propertyChanged(weak_from_this(), this, "alphaValue", from, alpha);
    _needsDisplay = true;
}

void NSView::setAppearance(std::shared_ptr<NSAppearance> appearance) {
    platform::assertMainThread();
    _appearance = std::move(appearance);
}

// The superview is asked through the virtual method, so an appearance fixed by an ancestor's class
// reaches the views inside it. The window is asked only by a view without a superview, and the
// application only when there is no window either.
std::shared_ptr<NSAppearance> NSView::effectiveAppearance() const {
    if (_appearance)
        return _appearance;
    if (auto parent = superview())
        return parent->effectiveAppearance();
    if (auto w = window())
        return w->effectiveAppearance();
    return NSApplication::shared()->effectiveAppearance();
}

void NSView::setWantsLayer(bool wants) {
    platform::assertMainThread();
    _wantsLayer = wants;
    // Keeps a layer that is already installed. Passing false only clears the flag; the layer
    // stays.
    if (wants && !_layer) {
        _layer = CALayer::layer();
        syncBackingLayer();
    }
}

void NSView::setLayer(std::shared_ptr<CALayer> layer) {
    platform::assertMainThread();
    _layer = std::move(layer);
}

void NSView::syncBackingLayer() {
    if (!_layer)
        return;
    auto bounds = _layer->bounds();
    if (bounds.size != _frame.size)
        _layer->setBounds({bounds.origin, _frame.size});
    // A layer's position is its centre under the default anchor point, so a frame of (10, 20, 100,
    // 50) gives (60, 45). The bounds origin is left alone, as it may hold a scroll offset.
    _layer->setPosition({_frame.midX(), _frame.midY()});
}

void NSView::resizeSubviews(NSSize oldSize) {
    // A copy, since an overridden resize() may change the subviews.
    for (const auto& view : std::vector(_subviews))
        view->resize(oldSize);
}

void NSView::resize(NSSize oldSuperviewSize) {
    if (_autoresizingMask.rawValue == AutoresizingMask::notSizable)
        return;
    auto parent = superview();
    if (!parent)
        return;
    NSSize newSize = parent->frame().size;
    // Each axis: the flexible parts share the change equally.
    auto follow = [](CGFloat origin, CGFloat length, CGFloat oldTotal, CGFloat newTotal, bool minFlexible,
                     bool sizeFlexible, bool maxFlexible) {
        CGFloat delta = newTotal - oldTotal;
        // With width and right margin flexible, growing from 100 to 130 gives each a share of 15:
        // the view widens by 15 and the margin takes the rest without being stored. No flexible
        // part means no division and no change.
        int parts = int(minFlexible) + int(sizeFlexible) + int(maxFlexible);
        if (parts == 0 || delta == 0)
            return std::pair{origin, length};
        CGFloat share = delta / parts;
        return std::pair{origin + (minFlexible ? share : 0), length + (sizeFlexible ? share : 0)};
    };
    auto m = _autoresizingMask;
    auto [x, width] = follow(_frame.minX(), _frame.width(), oldSuperviewSize.width, newSize.width,
                             m.contains(AutoresizingMask::minXMargin), m.contains(AutoresizingMask::width),
                             m.contains(AutoresizingMask::maxXMargin));
    // In a flipped superview the minimum-Y margin is the top one, as the frame counts it.
    auto [y, height] = follow(_frame.minY(), _frame.height(), oldSuperviewSize.height, newSize.height,
                              m.contains(AutoresizingMask::minYMargin), m.contains(AutoresizingMask::height),
                              m.contains(AutoresizingMask::maxYMargin));
    // A shrink larger than the view would make its size negative, so it stops at zero. setFrame()
    // carries the change on to this view's own subviews.
    setFrame(NSMakeRect(x, y, std::max(0.0, width), std::max(0.0, height)));
}

void NSView::addConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    platform::assertMainThread();
    if (!constraint || std::find(_constraints.begin(), _constraints.end(), constraint) != _constraints.end())
        return;
    _constraints.push_back(constraint);
    constraint->setActive(true);
}

void NSView::addConstraints(const std::vector<std::shared_ptr<NSLayoutConstraint>>& constraints) {
    for (const auto& constraint : constraints)
        addConstraint(constraint);
}

void NSView::removeConstraint(const std::shared_ptr<NSLayoutConstraint>& constraint) {
    platform::assertMainThread();
    // Only a constraint this view holds is deactivated. Null is never stored, so it is not
    // dereferenced here.
    if (std::erase(_constraints, constraint) > 0)
        constraint->setActive(false);
}

std::shared_ptr<NSView> NSView::hitTest(NSPoint point) {
    if (_hidden || !_frame.contains(point))
        return nullptr;
    // The subviews expect the point in their superview's coordinates, which are this view's. They
    // are asked last to first, as later ones lie on top. A subview's part outside this frame
    // cannot be hit.
    NSPoint local = fromSuperview(*this, point);
    for (auto it = _subviews.rbegin(); it != _subviews.rend(); ++it)
        if (auto hit = (*it)->hitTest(local))
            return hit;
    return sharedAs<NSView>();
}

std::shared_ptr<NSMenu> NSView::menu(const NSEvent& event) {
    (void)event;
    return nullptr;
}

void NSView::rightMouseDown(const NSEvent& event) {
    auto contextMenu = menu(event);
    if (!contextMenu) {
        NSResponder::rightMouseDown(event);
        return;
    }
    // The view stays alive while its menu is up, whatever the chosen item does.
    auto self = sharedAs<NSView>();
    contextMenu->popUp(nullptr, convertFromView(event.locationInWindow(), nullptr), self);
}

void NSView::addTrackingArea(const std::shared_ptr<NSTrackingArea>& area) {
    platform::assertMainThread();
    if (!area || std::find(_trackingAreas.begin(), _trackingAreas.end(), area) != _trackingAreas.end())
        return;
    // Set before the window looks at the area, so the area already knows its view. Without a
    // window the look waits until setWindow().
    area->_view = sharedAs<NSView>();
    _trackingAreas.push_back(area);
    if (auto w = window())
        w->lookAtTrackingArea(*area);
}

void NSView::removeTrackingArea(const std::shared_ptr<NSTrackingArea>& area) {
    platform::assertMainThread();
    if (std::erase(_trackingAreas, area) > 0)
        area->_view.reset();
}

void NSView::renewTrackingAreaStates() {
    if (auto w = window())
        for (auto& area : _trackingAreas)
            if (!area->_inside)
                w->lookAtTrackingArea(*area);
}

void NSView::display() {
    auto context = NSGraphicsContext::current();
    if (!context)
        return;
    displayRecursively(*context);
}

std::vector<NSDrawingCommand> NSView::recordDisplay() {
    return NSRecordDrawing(_frame.size, isFlipped(), [this] { display(); });
}

void NSView::displayRecursively(NSGraphicsContext& context) {
    // Skips the whole subtree and leaves _needsDisplay as it was.
    if (_hidden || _alphaValue <= 0 || (_layer && (_layer->isHidden() || _layer->opacity() <= 0)))
        return;
    auto outerOpacity = context.opacity();
    auto outerSource = context.source();
    auto outerTransform = context.transform();
    // The alpha is kept as set; what shows is never more than opaque.
    context.setOpacity(outerOpacity * std::min<CGFloat>(_alphaValue, 1));
    context.setSource(this);
    if (_clipsToBounds) {
        // The saved state lets the clip end with this view instead of cutting its siblings too.
        // Saving and restoring act on the current context, so the one passed in must be current.
        NSGraphicsContext::saveGraphicsState();
        context.record(NSDrawingCommand::shapeCommand(
            NSDrawingCommand::Kind::clip, NSDrawingCommand::Shape::path, bounds(), {}, std::nullopt));
    }
    if (_layer) {
        // The view's own layer covers its bounds.
        context.setOpacity(context.opacity() * _layer->opacity());
        recordLayer(context, *_layer, bounds(), true);
    }
    draw(bounds());
    _needsDisplay = false;
    // Sorts a copy, so the order of the tree stays. The stable sort keeps subviews with equal
    // positions in tree order.
    auto ordered = _subviews;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return zPosition(*a) < zPosition(*b); });
    for (const auto& view : ordered) {
        // Built from the outer transform each time, so one subview's offset does not add to the
        // next one's.
        context.setTransform(outerTransform.concatenating(childTransform(*view)));
        view->displayRecursively(context);
    }
    context.setTransform(outerTransform);
    if (_clipsToBounds)
        NSGraphicsContext::restoreGraphicsState();
    context.setSource(outerSource);
    context.setOpacity(outerOpacity);
}

// Types add up over several calls, and one already registered is not added twice.
void NSView::registerForDraggedTypes(const std::vector<NSPasteboard::PasteboardType>& types) {
    for (const auto& type : types)
        if (std::find(_draggedTypes.begin(), _draggedTypes.end(), type) == _draggedTypes.end())
            _draggedTypes.push_back(type);
}
