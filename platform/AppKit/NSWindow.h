#pragma once

#include <AppKit/NSAppearance.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSGeometry.h>
#include <AppKit/NSResponder.h>

#include <Foundation/NotificationCenter.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class NSToolbar;
class NSTrackingArea;
class NSView;
class NSViewController;
class NSWindow;
class NSWindowController;

using NSModalResponse = long;

// What a window's frame has and lets the person do.
using NSWindowStyleMask = unsigned long;
inline constexpr NSWindowStyleMask NSWindowStyleMaskBorderless = 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskTitled = 1 << 0;
inline constexpr NSWindowStyleMask NSWindowStyleMaskClosable = 1 << 1;
inline constexpr NSWindowStyleMask NSWindowStyleMaskMiniaturizable = 1 << 2;
inline constexpr NSWindowStyleMask NSWindowStyleMaskResizable = 1 << 3;
inline constexpr NSWindowStyleMask NSWindowStyleMaskUtilityWindow = 1 << 4;
inline constexpr NSWindowStyleMask NSWindowStyleMaskNonactivatingPanel = 1 << 7;
inline constexpr NSWindowStyleMask NSWindowStyleMaskFullSizeContentView = 1 << 15;

enum class NSBackingStoreType : int { retained = 0, nonretained = 1, buffered = 2 };

class NSWindowDelegate {
public:
    virtual ~NSWindowDelegate() = default;
    virtual bool windowShouldClose(NSWindow&) { return true; }
    virtual void windowWillClose(const NSNotification&) {}
    // Where a sheet of the window is attached, in window coordinates: it hangs from the
    // rectangle's bottom edge. `rect` is the window's proposal.
    virtual NSRect windowWillPositionSheet(NSWindow&, NSWindow& /*sheet*/, NSRect rect) { return rect; }
};

// A window: its frame, title, content and state (visible, key, its sheets). Headless:
// nothing is shown; the application keeps the order of its windows.
class NSWindow : public NSResponder {
public:
    static inline const NSNotificationName willCloseNotification{"NSWindowWillCloseNotification"};
    static inline const NSNotificationName didBecomeKeyNotification{"NSWindowDidBecomeKeyNotification"};
    // Posted when the window becomes visible and when it stops being visible.
    static inline const NSNotificationName didChangeOcclusionStateNotification{
        "NSWindowDidChangeOcclusionStateNotification"};

    NSWindow() = default;
    explicit NSWindow(NSRect frame) : _frame(frame) {}
    // Nothing is drawn, so the content rectangle is the frame; backing and deferral change nothing.
    NSWindow(NSRect contentRect, NSWindowStyleMask style, NSBackingStoreType backing, bool defer)
        : _frame(contentRect), _styleMask(style) {
        (void)backing;
        (void)defer;
    }
    ~NSWindow() override;

    NSRect frame() const { return _frame; }
    void setFrame(NSRect frame, bool display = true);
    // What the window is known by, to the application that made it.
    const std::string& identifier() const { return _identifier; }
    void setIdentifier(std::string identifier) { _identifier = std::move(identifier); }
    const std::string& title() const { return _title; }
    void setTitle(std::string title) { _title = std::move(title); }
    // The smallest and largest size the person can give the content.
    NSSize contentMinSize() const { return _contentMinSize; }
    void setContentMinSize(NSSize size) { _contentMinSize = size; }
    NSSize contentMaxSize() const { return _contentMaxSize; }
    void setContentMaxSize(NSSize size) { _contentMaxSize = size; }
    NSWindowStyleMask styleMask() const { return _styleMask; }
    void setStyleMask(NSWindowStyleMask mask) { _styleMask = mask; }
    // The title bar lets the content show through.
    bool titlebarAppearsTransparent() const { return _titlebarAppearsTransparent; }
    void setTitlebarAppearsTransparent(bool transparent) { _titlebarAppearsTransparent = transparent; }
    bool isMovableByWindowBackground() const { return _movableByWindowBackground; }
    void setMovableByWindowBackground(bool movable) { _movableByWindowBackground = movable; }
    // Moves the window with the pointer of a mouse-down or drag event, as a drag of its
    // title bar would; headless: counted.
    void performWindowDrag(const NSEvent& event) {
        (void)event;
        ++_windowDrags;
    }
    int windowDrags() const { return _windowDrags; }
    bool isExcludedFromWindowsMenu() const { return _excludedFromWindowsMenu; }
    void setExcludedFromWindowsMenu(bool excluded) { _excludedFromWindowsMenu = excluded; }

    // The name under which the frame is kept in the user defaults, so that the window
    // opens where it was last, also after a restart. Setting it takes the frame saved
    // under the name, if any, and from then on every frame change is saved. False when
    // another window uses the name.
    const std::string& frameAutosaveName() const { return _frameAutosaveName; }
    bool setFrameAutosaveName(std::string name);
    void saveFrame(const std::string& name) const;
    // Takes the frame saved under the name; false when there is none.
    bool setFrameUsingName(const std::string& name);

    std::shared_ptr<NSWindowDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSWindowDelegate>& delegate) { _delegate = delegate; }

    // The content view lies in the window's frame view (its superview), which spans the
    // whole window, title bar included.
    const std::shared_ptr<NSView>& contentView() const { return _contentView; }
    void setContentView(std::shared_ptr<NSView> view);
    const std::shared_ptr<NSViewController>& contentViewController() const { return _contentViewController; }
    void setContentViewController(std::shared_ptr<NSViewController> controller);
    std::shared_ptr<NSWindowController> windowController() const { return _windowController.lock(); }

    // The toolbar under the title; setting one makes its items.
    const std::shared_ptr<NSToolbar>& toolbar() const { return _toolbar; }
    void setToolbar(std::shared_ptr<NSToolbar> toolbar);

    const std::shared_ptr<NSAppearance>& appearance() const { return _appearance; }
    void setAppearance(std::shared_ptr<NSAppearance> appearance) { _appearance = std::move(appearance); }
    std::shared_ptr<NSAppearance> effectiveAppearance() const;

    // An attached sheet is visible while its window is.
    bool isVisible() const;
    // Whether the window can be the application's main window once it is key: not a
    // sheet, a panel or a popover's window.
    virtual bool canBecomeMainWindow() const { return _canBecomeMainWindow && !sheetParent(); }
    void setCanBecomeMainWindow(bool can) { _canBecomeMainWindow = can; }
    bool isKeyWindow() const;
    void makeKeyAndOrderFront(const std::shared_ptr<void>& sender = nullptr);
    void orderFront(const std::shared_ptr<void>& sender = nullptr);
    void orderOut(const std::shared_ptr<void>& sender = nullptr);
    // Asks the delegate's windowShouldClose first; close() does not ask.
    void performClose(const std::shared_ptr<void>& sender = nullptr);
    void close();

    // Sheets: a window attached to this one until endSheet. A second sheet waits behind
    // the first. The handler runs on the main queue after endSheet.
    void beginSheet(const std::shared_ptr<NSWindow>& sheet,
                    std::function<void(NSModalResponse)> completionHandler = nullptr);
    void endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode);
    std::shared_ptr<NSWindow> attachedSheet() const;
    const std::vector<std::shared_ptr<NSWindow>>& sheets() const { return _sheetOrder; }
    std::shared_ptr<NSWindow> sheetParent() const { return _sheetParent.lock(); }
    // Where the attached sheet hangs (the delegate's answer when it was attached).
    std::optional<NSRect> attachedSheetRect() const { return _attachedSheetRect; }

    // The responder that keyboard events and nil-targeted actions reach first: the window
    // itself unless a view took the role.
    std::shared_ptr<NSResponder> firstResponder() const;
    // False when the current one refuses to resign or the new one does not accept.
    bool makeFirstResponder(const std::shared_ptr<NSResponder>& responder);

    // Dispatches an event of this window, as the platform does: a pointer move first tells
    // the tracking areas it crosses (exits, then entries); a mouse-down goes to the view
    // of the frame view's tree under the pointer, which then gets the drags and the
    // mouse-up; keys go to the first responder. Each view passes on what it does not
    // handle to its superview.
    virtual void sendEvent(const NSEvent& event);
    // The next event of the mask from the event source, running the main loop in the
    // event-tracking mode meanwhile; none when no such event can come.
    std::optional<NSEvent> nextEvent(NSEvent::EventTypeMask mask);
    // Moves the window with the pointer from the mouse event given until the button is
    // released, keeping the point grabbed under the pointer.
    void performDrag(const NSEvent& event);
    // Where the pointer was at the last event, in window coordinates; none before the first.
    std::optional<NSPoint> mouseLocationOutsideOfEventStream() const { return _pointerLocation; }

private:
    friend class NSView;
    // Decides whether the pointer is inside the area now, without telling its owner.
    void lookAtTrackingArea(NSTrackingArea& area);
    void trackPointer(NSPoint location, const NSEvent& event);

    friend class NSWindowController;
    void attachFrontSheet();
    void setVisible(bool visible);

    struct PendingSheet {
        std::shared_ptr<NSWindow> sheet;
        std::function<void(NSModalResponse)> completionHandler;
    };

    NSRect _frame;
    std::shared_ptr<NSView> _frameView;
    std::string _title;
    std::string _identifier;
    NSSize _contentMinSize;
    NSSize _contentMaxSize{3.4e38, 3.4e38};
    std::shared_ptr<NSToolbar> _toolbar;
    bool _titlebarAppearsTransparent = false;
    NSWindowStyleMask _styleMask = NSWindowStyleMaskTitled | NSWindowStyleMaskClosable |
                                   NSWindowStyleMaskMiniaturizable | NSWindowStyleMaskResizable;
    bool _excludedFromWindowsMenu = false;
    bool _movableByWindowBackground = false;
    int _windowDrags = 0;
    std::string _frameAutosaveName;
    std::weak_ptr<NSWindowDelegate> _delegate;
    std::shared_ptr<NSView> _contentView;
    std::shared_ptr<NSViewController> _contentViewController;
    std::weak_ptr<NSWindowController> _windowController;
    std::shared_ptr<NSAppearance> _appearance;
    bool _visible = false;
    std::vector<PendingSheet> _sheets;
    std::vector<std::shared_ptr<NSWindow>> _sheetOrder;
    std::weak_ptr<NSWindow> _sheetParent;
    bool _canBecomeMainWindow = true;
    std::optional<NSRect> _attachedSheetRect;
    std::weak_ptr<NSResponder> _firstResponder;
    std::weak_ptr<NSView> _mouseDownView;
    std::optional<NSPoint> _pointerLocation;
};
