/*
 * Turns the events sent to a window into calls on its views and tracking areas. Button, move and
 * drag events first pass through trackPointer(), which tells area owners about exits, entries and
 * moves; sendEvent() then picks a receiver by hit test, by the view that took the mouse-down, or
 * by first responder. The pointer location, the mouse-down view and the _inside flag of an area
 * carry over from one event to the next.
 */
#include <AppKit/NSWindow.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>
#include <Foundation/MainThread.h>

#include <utility>
#include <vector>

namespace {

// Holds strong references, so an owner that changes the view tree while it is being told leaves no
// dangling entries in the lists.
struct AreaOfView {
    std::shared_ptr<NSView> view;
    std::shared_ptr<NSTrackingArea> area;
};

// The areas of the visible views of the tree, in tree order.
void collectAreas(const std::shared_ptr<NSView>& view, std::vector<AreaOfView>& areas) {
    // A hidden view takes its whole subtree out, whatever the subviews say of themselves.
    if (!view || view->isHidden())
        return;
    for (const auto& area : view->trackingAreas())
        areas.push_back({view, area});
    for (const auto& subview : view->subviews())
        collectAreas(subview, areas);
}

// The options are tried from the widest to the narrowest and the first one present decides; an
// area with none of them is inactive.
bool isActive(const NSTrackingArea& area, const NSView& view, const NSWindow& window) {
    using Options = NSTrackingArea::Options;
    auto options = area.options();
    if (options.contains(Options::activeAlways))
        return true;
    bool appActive = NSApplication::shared()->isActive();
    if (options.contains(Options::activeInActiveApp))
        return appActive;
    if (options.contains(Options::activeInKeyWindow))
        return appActive && window.isKeyWindow();
    if (options.contains(Options::activeWhenFirstResponder))
        return window.firstResponder().get() == &view;
    return false;
}

// Takes the location in window coordinates; an inactive area contains no point.
bool isInside(const NSTrackingArea& area, const NSView& view, const NSWindow& window, NSPoint location) {
    if (!isActive(area, view, window))
        return false;
    // A null source view means window coordinates.
    auto local = view.convertFromView(location, nullptr);
    auto visible = view.visibleRect();
    // With inVisibleRect the area's own rectangle is ignored; otherwise it is cut to what is
    // visible. An area spanning x 0 to 100 in a view visible from 40 to 200 contains x 50 but not
    // x 20.
    auto rect = area.options().contains(NSTrackingArea::Options::inVisibleRect)
                    ? visible
                    : area.rect().intersection(visible);
    return rect.contains(local);
}

} // namespace

std::shared_ptr<NSResponder> NSWindow::firstResponder() const {
    if (auto responder = _firstResponder.lock())
        return responder;
    // In a const method shared_from_this() gives a pointer to const, hence the cast. A shared_ptr
    // must own the window.
    return std::const_pointer_cast<NSWindow>(std::static_pointer_cast<const NSWindow>(shared_from_this()));
}

bool NSWindow::makeFirstResponder(const std::shared_ptr<NSResponder>& responder) {
    platform::assertMainThread();
    auto current = _firstResponder.lock();
    if (current == responder)
        return true;
    // The old responder is asked first; if it refuses, nothing has changed yet.
    if (current && !current->resignFirstResponder())
        return false;
    // The window's own turn is stored as an empty pointer, which firstResponder() reads as the
    // window.
    if (!responder || responder.get() == this) {
        _firstResponder.reset();
        return true;
    }
    // The old responder has already resigned, so a refusal here leaves the role with the window,
    // not with the old one.
    if (!responder->acceptsFirstResponder() || !responder->becomeFirstResponder()) {
        _firstResponder.reset();
        return false;
    }
    _firstResponder = responder;
    return true;
}

void NSWindow::lookAtTrackingArea(NSTrackingArea& area) {
    auto view = area.view();
    if (_pointerLocation && view)
        area._inside = isInside(area, *view, *this, *_pointerLocation);
}

void NSWindow::trackPointer(NSPoint location, const NSEvent& event) {
    // The old location is kept for areas whose _inside is not set; it is empty at the first event.
    auto previous = std::exchange(_pointerLocation, location);
    std::vector<AreaOfView> areas;
    collectAreas(_frameView, areas);
    std::vector<AreaOfView> exits, entries, moves;
    for (auto& [view, area] : areas) {
        bool now = isInside(*area, *view, *this, location);
        // An area not yet looked at is judged by the previous location. At the first event that
        // gives false, so an area under the pointer gets an entry.
        bool before = area->_inside ? *area->_inside : previous && isInside(*area, *view, *this, *previous);
        area->_inside = now;
        // The areas are sorted into lists before any owner is called. When the pointer goes from
        // one area to its neighbour, the exit thus comes before the entry, whatever their tree
        // order. An area just entered gets no mouseMoved for the same event.
        if (before && !now)
            exits.push_back({view, area});
        else if (!before && now)
            entries.push_back({view, area});
        else if (now && event.type() == NSEvent::EventType::mouseMoved &&
                 area->options().contains(NSTrackingArea::Options::mouseMoved))
            moves.push_back({view, area});
    }
    auto self = sharedAs<NSWindow>();
    for (auto& [view, area] : exits)
        if (auto owner = area->owner())
            owner->mouseExited(
                NSEvent::enterExitEvent(NSEvent::EventType::mouseExited, location, area, self));
    for (auto& [view, area] : entries)
        if (auto owner = area->owner())
            owner->mouseEntered(
                NSEvent::enterExitEvent(NSEvent::EventType::mouseEntered, location, area, self));
    for (auto& [view, area] : moves)
        if (auto owner = area->owner())
            owner->mouseMoved(event);
}

void NSWindow::sendEvent(const NSEvent& incoming) {
    platform::assertMainThread();
    using Type = NSEvent::EventType;
    auto self = sharedAs<NSWindow>();
    NSEvent event = incoming.window() == self ? incoming : incoming.withWindow(self);
    auto location = event.locationInWindow();
    // Runs only when called, after trackPointer(), so it sees the tree as the area owners left it.
    // Without a frame view there is no hit.
    auto hit = [&]() -> std::shared_ptr<NSView> {
        return _frameView ? _frameView->hitTest(location) : nullptr;
    };
    switch (event.type()) {
    case Type::mouseMoved:
    case Type::leftMouseDown:
    case Type::leftMouseUp:
    case Type::leftMouseDragged:
    case Type::rightMouseDown:
    case Type::rightMouseUp:
    case Type::rightMouseDragged:
        trackPointer(location, event);
        break;
    default:
        break;
    }
    switch (event.type()) {
    case Type::leftMouseDown:
        if (auto view = hit()) {
            // Stored before mouseDown() runs, so drags dispatched in the meantime already find
            // their view.
            _mouseDownView = view;
            // The result is ignored: the view gets the click even if the current responder will
            // not resign.
            if (view->acceptsFirstResponder())
                makeFirstResponder(view);
            view->mouseDown(event);
        }
        break;
    case Type::leftMouseUp: {
        auto view = _mouseDownView.lock();
        // Cleared before mouseUp() is called, so the finished press cannot claim later drags.
        _mouseDownView.reset();
        if (!view)
            view = hit();
        if (view)
            view->mouseUp(event);
        break;
    }
    case Type::leftMouseDragged: {
        auto view = _mouseDownView.lock();
        if (!view)
            view = hit();
        if (view)
            view->mouseDragged(event);
        break;
    }
    case Type::rightMouseDown:
        if (auto view = hit())
            view->rightMouseDown(event);
        break;
    case Type::rightMouseUp:
        if (auto view = hit())
            view->rightMouseUp(event);
        break;
    case Type::scrollWheel:
        if (auto view = hit())
            view->scrollWheel(event);
        break;
    case Type::pressure:
        if (auto view = hit())
            view->pressureChange(event);
        break;
    case Type::keyDown:
        firstResponder()->keyDown(event);
        break;
    case Type::keyUp:
        firstResponder()->keyUp(event);
        break;
    default:
        break;
    }
}

std::optional<NSEvent> NSWindow::nextEvent(NSEvent::EventTypeMask mask) {
    return NSApplication::shared()->nextEvent(mask, Date::distantFuture(), NSRunLoop::Mode::eventTracking);
}
