/*
 * Carries drags both ways: out of a view through beginDraggingSession() to the installed
 * DragDestinations, and in from another application through IncomingDrag to a registered view
 * under the pointer. An outgoing drag fills the dragging pasteboard before the destinations hear
 * of its session, and end() reports the result to the source. An incoming drag is a run of
 * moveTo() calls closed by drop() or exit(); the view and the operation remembered from the last
 * move decide what the drop does.
 */
#include <AppKit/NSDraggingSession.h>

#include <AppKit/NSPasteboard.h>
#include <AppKit/NSView.h>
#include <AppKit/NSWindow.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <atomic>

namespace {

std::shared_ptr<platform::DragDestinations>& destinations() {
    // The reference binds to a heap object that is never deleted, so no static destructor releases
    // the destinations at exit.
    static std::shared_ptr<platform::DragDestinations>& current =
        *new std::shared_ptr<platform::DragDestinations>(std::make_shared<platform::NoDragDestinations>());
    return current;
}

} // namespace

void NSDraggingSession::end(NSDragOperation operation, NSPoint screenPoint) {
    platform::assertMainThread();
    if (_ended)
        return;
    // Set before the callback, so a source that calls end() again from it returns early.
    _ended = true;
    if (auto from = source())
        from->draggingSessionEndedAt(*this, screenPoint, operation);
}

namespace platform {

std::shared_ptr<DragDestinations> DragDestinations::current() {
    return destinations();
}

void DragDestinations::setCurrent(std::shared_ptr<DragDestinations> current) {
    // Null installs NoDragDestinations, so current() can be called through unchecked.
    destinations() = current ? std::move(current) : std::make_shared<NoDragDestinations>();
}

void NoDragDestinations::draggingSessionBegan(const std::shared_ptr<NSDraggingSession>& session) {
    // Queued, so the caller has its session back before the end arrives; the capture keeps the
    // session alive until then.
    DispatchQueue::main().async([session] { session->end({NSDragOperation::none}); });
}

} // namespace platform

std::shared_ptr<NSDraggingSession>
NSView::beginDraggingSession(const std::vector<NSDraggingItem>& items, const NSEvent& event,
                             const std::shared_ptr<NSDraggingSource>& source) {
    platform::assertMainThread();
    auto pasteboard = NSPasteboard::dragging();
    pasteboard->clearContents();
    std::vector<URL> urls;
    std::string text;
    for (const auto& item : items) {
        if (auto* url = std::get_if<URL>(&item.item()))
            urls.push_back(*url);
        else
            text += (text.empty() ? "" : "\n") + std::get<std::string>(item.item());
    }
    // Links win over text: a URL with "a" and "b" writes just the URL, while "a" and "b" alone
    // become "a\nb".
    if (!urls.empty())
        pasteboard->writeObjects(urls);
    else if (!text.empty())
        pasteboard->setString(text, NSPasteboard::PasteboardType::string);
    auto session = std::make_shared<NSDraggingSession>(items, event, sharedAs<NSView>(), source);
    platform::DragDestinations::current()->draggingSessionBegan(session);
    return session;
}

NSDragOperation NSView::draggingEntered(const NSDraggingInfo&) {
    return {NSDragOperation::none};
}

NSDragOperation NSView::draggingUpdated(const NSDraggingInfo& sender) {
    return draggingEntered(sender);
}

namespace platform {

namespace {

long nextSequenceNumber() {
    static std::atomic<long> counter = 0;
    return ++counter;
}

// The deepest view at the point that takes one of the types, or none.
std::shared_ptr<NSView> destinationAt(const NSWindow& window, NSPoint location,
                                      const std::vector<NSPasteboard::PasteboardType>& types) {
    auto content = window.contentView();
    auto root = content ? content->superview() : nullptr;
    // Walks up from the hit view, so a registered ancestor takes the drag when the views above it
    // in the window do not.
    for (auto view = root ? root->hitTest(location) : nullptr; view; view = view->superview())
        for (const auto& type : view->registeredDraggedTypes())
            if (std::find(types.begin(), types.end(), type) != types.end())
                return view;
    return nullptr;
}

} // namespace

IncomingDrag::IncomingDrag(std::shared_ptr<NSPasteboard> pasteboard, NSDragOperation sourceOperationMask)
    : _pasteboard(std::move(pasteboard)), _mask(sourceOperationMask), _sequenceNumber(nextSequenceNumber()) {}

NSDraggingInfo IncomingDrag::info() const {
    return NSDraggingInfo(_pasteboard, _mask, _location, _window.lock(), _sequenceNumber);
}

NSDragOperation IncomingDrag::moveTo(const std::shared_ptr<NSWindow>& window, NSPoint location) {
    platform::assertMainThread();
    // Stored before any callback because info() reads them; the view being left thus hears the new
    // location.
    _window = window;
    _location = location;
    auto types = _pasteboard->types().value_or(std::vector<NSPasteboard::PasteboardType>{});
    auto target = window ? destinationAt(*window, location, types) : nullptr;
    auto previous = _destination.lock();
    if (previous && previous != target)
        previous->draggingExited(info());
    _destination = target;
    if (!target)
        _offered = {NSDragOperation::none};
    else
        _offered = previous == target ? target->draggingUpdated(info()) : target->draggingEntered(info());
    return _offered;
}

bool IncomingDrag::drop() {
    platform::assertMainThread();
    auto target = _destination.lock();
    // Forgotten first, so a second drop() finds no target and returns false.
    _destination.reset();
    if (!target)
        return false;
    // One shared bit is enough: copy and move offered (17) against a copy mask (1) gives 1 and
    // goes on, move alone (16) gives 0 and is refused.
    if ((_offered.rawValue & _mask.rawValue) == 0) {
        target->draggingExited(info());
        return false;
    }
    if (!target->prepareForDragOperation(info()) || !target->performDragOperation(info()))
        return false;
    target->concludeDragOperation(info());
    return true;
}

void IncomingDrag::exit() {
    if (auto target = _destination.lock())
        target->draggingExited(info());
    _destination.reset();
}

} // namespace platform
