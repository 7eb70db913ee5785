#pragma once

#include <AppKit/NSEvent.h>
#include <AppKit/NSGeometry.h>
#include <Foundation/NSObject.h>
#include <Foundation/URL.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

class NSDraggingSession;
class NSImage;
class NSView;

// What a drag may do with what it carries.
struct NSDragOperation {
    std::uint64_t rawValue = 0;

    static constexpr std::uint64_t none = 0;
    static constexpr std::uint64_t copy = 1;
    static constexpr std::uint64_t link = 2;
    static constexpr std::uint64_t generic = 4;
    static constexpr std::uint64_t privateOperation = 8;
    static constexpr std::uint64_t move = 16;
    static constexpr std::uint64_t deleteOperation = 32;
    static constexpr std::uint64_t every = ~std::uint64_t{0};

    constexpr bool contains(std::uint64_t operations) const { return (rawValue & operations) == operations; }
    friend bool operator==(const NSDragOperation&, const NSDragOperation&) = default;
};

// Whether a drag's destination lies in this application or outside it.
enum class NSDraggingContext : int { outsideApplication = 0, withinApplication = 1 };

// What one dragged thing puts on the drag pasteboard: a link (a file's, for a file) or text.
using NSPasteboardWriting = std::variant<URL, std::string>;

// One dragged thing and the image that shows it under the pointer.
class NSDraggingItem {
public:
    explicit NSDraggingItem(NSPasteboardWriting pasteboardWriter) : _writer(std::move(pasteboardWriter)) {}

    const NSPasteboardWriting& item() const { return _writer; }
    NSRect draggingFrame() const { return _frame; }
    const std::shared_ptr<NSImage>& image() const { return _image; }
    // The frame is in the coordinates of the view that begins the drag.
    void setDraggingFrame(NSRect frame, std::shared_ptr<NSImage> contents) {
        _frame = frame;
        _image = std::move(contents);
    }

private:
    NSPasteboardWriting _writer;
    NSRect _frame;
    std::shared_ptr<NSImage> _image;
};

// The object that a drag comes from: it says what the drag may do and hears how it ended.
class NSDraggingSource {
public:
    virtual ~NSDraggingSource() = default;
    virtual NSDragOperation draggingSessionSourceOperationMaskFor(NSDraggingSession& session,
                                                                  NSDraggingContext context) = 0;
    virtual void draggingSessionEndedAt(NSDraggingSession& session, NSPoint screenPoint,
                                        NSDragOperation operation) {
        (void)session;
        (void)screenPoint;
        (void)operation;
    }
};

// A drag under way: its items, the event it began with, the view and source it came from.
class NSDraggingSession : public NSObject, public std::enable_shared_from_this<NSDraggingSession> {
public:
    NSDraggingSession(std::vector<NSDraggingItem> items, NSEvent event, const std::shared_ptr<NSView>& view,
                      const std::shared_ptr<NSDraggingSource>& source)
        : _items(std::move(items)), _event(std::move(event)), _view(view), _source(source) {}

    const std::vector<NSDraggingItem>& items() const { return _items; }
    const NSEvent& event() const { return _event; }
    std::shared_ptr<NSView> view() const { return _view.lock(); }
    std::shared_ptr<NSDraggingSource> source() const { return _source.lock(); }
    bool hasEnded() const { return _ended; }
    // The drag ends: the source hears the operation that was done (none when it was dropped
    // nowhere); later calls do nothing.
    void end(NSDragOperation operation, NSPoint screenPoint = {});

private:
    std::vector<NSDraggingItem> _items;
    NSEvent _event;
    std::weak_ptr<NSView> _view;
    std::weak_ptr<NSDraggingSource> _source;
    bool _ended = false;
};

class NSPasteboard;
class NSWindow;

// What a drag over a destination view carries and where it is.
class NSDraggingInfo {
public:
    NSDraggingInfo(std::shared_ptr<NSPasteboard> pasteboard, NSDragOperation sourceOperationMask,
                   NSPoint location, const std::shared_ptr<NSWindow>& window, long sequenceNumber)
        : _pasteboard(std::move(pasteboard)), _mask(sourceOperationMask), _location(location),
          _window(window), _sequenceNumber(sequenceNumber) {}

    const std::shared_ptr<NSPasteboard>& draggingPasteboard() const { return _pasteboard; }
    NSDragOperation draggingSourceOperationMask() const { return _mask; }
    // In the coordinates of the destination window.
    NSPoint draggingLocation() const { return _location; }
    std::shared_ptr<NSWindow> draggingDestinationWindow() const { return _window.lock(); }
    long draggingSequenceNumber() const { return _sequenceNumber; }

private:
    std::shared_ptr<NSPasteboard> _pasteboard;
    NSDragOperation _mask;
    NSPoint _location;
    std::weak_ptr<NSWindow> _window;
    long _sequenceNumber;
};

namespace platform {

// A drag that another application began, as the desktop carries it over this
// application's windows and drops it. Its destination is the deepest view under the
// pointer that is registered for a type the pasteboard holds; the drop happens when that
// view's last answer is an operation the source allows.
class IncomingDrag {
public:
    explicit IncomingDrag(std::shared_ptr<NSPasteboard> pasteboard,
                          NSDragOperation sourceOperationMask = {NSDragOperation::copy});

    // The pointer is over the window at the location (window coordinates): the view it left
    // hears draggingExited(), a view it reached draggingEntered(), the same view
    // draggingUpdated(). Answers the operation offered there.
    NSDragOperation moveTo(const std::shared_ptr<NSWindow>& window, NSPoint location);
    // Releases the drag where it is; whether the destination took it.
    bool drop();
    // The drag leaves without a drop.
    void exit();

private:
    NSDraggingInfo info() const;

    std::shared_ptr<NSPasteboard> _pasteboard;
    NSDragOperation _mask;
    long _sequenceNumber;
    std::weak_ptr<NSWindow> _window;
    NSPoint _location;
    std::weak_ptr<NSView> _destination;
    NSDragOperation _offered;
};

// Where drags go: the rest of the desktop, which takes the dragged things or not.
class DragDestinations {
public:
    virtual ~DragDestinations() = default;
    virtual void draggingSessionBegan(const std::shared_ptr<NSDraggingSession>& session) = 0;

    static std::shared_ptr<DragDestinations> current();
    static void setCurrent(std::shared_ptr<DragDestinations> destinations);
};

// Production: a headless program has no pointer to carry a drag anywhere, so each drag
// ends at once (on the next turn of the main loop) with nothing done.
class NoDragDestinations final : public DragDestinations {
public:
    void draggingSessionBegan(const std::shared_ptr<NSDraggingSession>& session) override;
};

} // namespace platform
