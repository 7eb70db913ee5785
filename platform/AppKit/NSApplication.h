#pragma once

#include <AppKit/NSAppearance.h>
#include <AppKit/NSApplicationDelegate.h>
#include <AppKit/NSEvent.h>
#include <AppKit/NSResponder.h>
#include <AppKit/Selector.h>
#include <Foundation/RunLoop.h>

#include <Foundation/NotificationCenter.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class NSDockTile;
class NSMenu;
class NSWindow;
namespace platform {
class Presenter;
}

using NSModalResponse = long;
inline constexpr NSModalResponse NSModalResponseCancel = 0;
inline constexpr NSModalResponse NSModalResponseOK = 1;
inline constexpr NSModalResponse NSModalResponseStop = -1000;
inline constexpr NSModalResponse NSModalResponseAbort = -1001;
inline constexpr NSModalResponse NSAlertFirstButtonReturn = 1000;
inline constexpr NSModalResponse NSAlertSecondButtonReturn = 1001;
inline constexpr NSModalResponse NSAlertThirdButtonReturn = 1002;

// The one application object of the process: its delegate, activation, windows, modal
// runs and termination. Everything runs on the main thread.
class NSApplication : public NSResponder {
public:
    using TerminateReply = NSApplicationTerminateReply;
    using ModalResponse = NSModalResponse;
    enum class ActivationPolicy : int { regular = 0, accessory = 1, prohibited = 2 };

    static inline const NSNotificationName willFinishLaunchingNotification{
        "NSApplicationWillFinishLaunchingNotification"};
    static inline const NSNotificationName didFinishLaunchingNotification{
        "NSApplicationDidFinishLaunchingNotification"};
    static inline const NSNotificationName didBecomeActiveNotification{
        "NSApplicationDidBecomeActiveNotification"};
    static inline const NSNotificationName didResignActiveNotification{
        "NSApplicationDidResignActiveNotification"};
    static inline const NSNotificationName willTerminateNotification{
        "NSApplicationWillTerminateNotification"};

    static const std::shared_ptr<NSApplication>& shared();

    // The main interface: builds the objects that the application's main interface file
    // holds (delegate, main window, main menu), sets the delegate and returns the objects
    // to keep alive. Registered once, by a static registrar of the application.
    using MainInterface = std::function<std::vector<std::shared_ptr<void>>(NSApplication&)>;
    static void registerMainInterface(MainInterface build);
    // Runs the registered main interface now (NSApplicationMain does this); false when
    // none is registered.
    bool loadMainInterface();
    const std::vector<std::shared_ptr<void>>& topLevelObjects() const { return _topLevelObjects; }

    std::shared_ptr<NSApplicationDelegate> delegate() const { return _delegate.lock(); }
    void setDelegate(const std::shared_ptr<NSApplicationDelegate>& delegate) { _delegate = delegate; }
    const std::shared_ptr<NSMenu>& mainMenu() const { return _mainMenu; }
    void setMainMenu(std::shared_ptr<NSMenu> menu) { _mainMenu = std::move(menu); }

    // Everything that asks a person goes through the presenter. Production: the terminal
    // presenter (asks in a terminal, else takes the default button and logs the question).
    const std::shared_ptr<platform::Presenter>& presenter();
    void setPresenter(std::shared_ptr<platform::Presenter> presenter) { _presenter = std::move(presenter); }

    // The application's tile in the Dock.
    const std::shared_ptr<NSDockTile>& dockTile();

    ActivationPolicy activationPolicy() const { return _activationPolicy; }
    bool setActivationPolicy(ActivationPolicy policy);
    // An application whose policy is prohibited never becomes active.
    void activate(bool ignoringOtherApps = false);
    void deactivate();
    bool isActive() const { return _active; }

    const std::shared_ptr<NSAppearance>& appearance() const { return _appearance; }
    void setAppearance(std::shared_ptr<NSAppearance> appearance) { _appearance = std::move(appearance); }
    std::shared_ptr<NSAppearance> effectiveAppearance() const;

    // Visible windows, front to back.
    std::vector<std::shared_ptr<NSWindow>> orderedWindows() const;
    // Every window the application still has, shown or hidden, in the order they came.
    std::vector<std::shared_ptr<NSWindow>> windows() const;
    std::shared_ptr<NSWindow> keyWindow() const { return _keyWindow.lock(); }
    // The last key window that can be main and is still shown: sheets, panels and
    // popovers become key without taking the main window's place.
    std::shared_ptr<NSWindow> mainWindow() const { return _mainWindow.lock(); }

    // Launches: delivers will/did-finish-launching to the delegate and the notification
    // centre and activates a regular application, unless it is launched in the background.
    void finishLaunching(bool activating = true);
    // Delivers links and files to the delegate, as the desktop does when they are opened
    // with the application.
    void openURLs(const std::vector<URL>& urls);
    // The user re-opens the running application, as a click on its Dock icon does: it
    // comes forward, the delegate is asked, and when it agrees and no window is visible
    // it is asked to open an untitled document.
    void reopen();
    // The object that answers the Services messages (none without one); held weakly.
    std::shared_ptr<NSObject> servicesProvider() const { return _servicesProvider.lock(); }
    void setServicesProvider(const std::shared_ptr<NSObject>& provider) { _servicesProvider = provider; }
    bool isRunning() const { return _running; }
    // Runs the main run loop until the application terminates or stop() is called.
    void run();
    void stop(const std::shared_ptr<void>& sender = nullptr);

    // A quit request: asks the delegate's applicationShouldTerminate and terminates on
    // terminateNow (or on a later reply of true). Requests while one is being decided
    // are ignored.
    void terminate(const std::shared_ptr<void>& sender = nullptr);
    void replyToApplicationShouldTerminate(bool shouldTerminate);
    bool isTerminating() const { return _terminating; }
    bool hasTerminated() const { return _terminated; }
    // How the process ends once it has terminated; NSApplicationMain installs one that
    // ends the process. Without one, termination only stops run().
    void setExitHandler(std::function<void(int)> exitProcess) { _exitProcess = std::move(exitProcess); }

    // Modal runs nest: each runs the main run loop until it is stopped or aborted.
    ModalResponse runModal(const std::shared_ptr<NSWindow>& window);
    void stopModal();
    void stopModal(ModalResponse code);
    void abortModal();
    std::shared_ptr<NSWindow> modalWindow() const;
    std::size_t modalDepth() const { return _modalSessions.size(); }

    // Events: sendEvent() passes one through the local monitors, then hands it to its window,
    // as the event being dispatched;
    // nextEvent() waits for one of the mask from the event source while the main loop runs
    // in the mode (timers of that mode fire meanwhile), up to `expiration`. An event of
    // another type that comes first passes unseen. None when no such event can come.
    void sendEvent(const NSEvent& event);
    std::optional<NSEvent> nextEvent(NSEvent::EventTypeMask mask, Date expiration, NSRunLoop::Mode mode);
    const std::optional<NSEvent>& currentEvent() const { return _currentEvent; }

    // Calls the action on the target, or, without one, on the first object of the key
    // window's responder chain (then the window, its delegate, the application and its
    // delegate) that implements it. False when nothing did.
    bool sendAction(const Selector& action, const std::shared_ptr<NSObject>& target,
                    const std::shared_ptr<void>& sender);
    std::shared_ptr<NSObject> targetForAction(const Selector& action) const;

    // The element that assistive technologies have in focus (none without any).
    std::shared_ptr<NSObject> accessibilityFocusedUIElement() const;

    NSApplication() = default;

private:
    friend class NSAlert;
    friend class NSMenu;
    friend class NSWindow;
    friend struct ApplicationSignals;

    struct ModalSession {
        std::shared_ptr<NSWindow> window;
        bool done = false;
        ModalResponse response = NSModalResponseAbort;
    };
    ModalResponse runModalSession(const std::shared_ptr<ModalSession>& session);
    void endModalSession(const std::shared_ptr<ModalSession>& session, ModalResponse response);

    // Ends the application without asking: will-terminate to the delegate and the
    // notification centre, then the process ends.
    void finishTermination();
    void windowDidOrderFront(const std::shared_ptr<NSWindow>& window, bool makeKey);
    void windowDidOrderOut(const NSWindow& window);

    std::weak_ptr<NSApplicationDelegate> _delegate;
    std::shared_ptr<NSMenu> _mainMenu;
    std::weak_ptr<NSObject> _servicesProvider;
    std::shared_ptr<platform::Presenter> _presenter;
    std::shared_ptr<NSDockTile> _dockTile;
    std::vector<std::shared_ptr<void>> _topLevelObjects;
    ActivationPolicy _activationPolicy = ActivationPolicy::regular;
    bool _active = false;
    std::shared_ptr<NSAppearance> _appearance;
    std::vector<std::weak_ptr<NSWindow>> _windows; // visible, front to back
    mutable std::vector<std::weak_ptr<NSWindow>> _allWindows;
    void windowDidAppear(const std::shared_ptr<NSWindow>& window);
    std::weak_ptr<NSWindow> _keyWindow;
    std::weak_ptr<NSWindow> _mainWindow;
    std::vector<std::shared_ptr<ModalSession>> _modalSessions;
    bool _running = false;
    bool _stopRequested = false;
    bool _terminating = false;
    bool _terminationPending = false;
    bool _terminated = false;
    std::function<void(int)> _exitProcess;
    std::optional<NSEvent> _currentEvent;
};

// The application object, as AppKit's global NSApp.
inline const std::shared_ptr<NSApplication>& NSApp() {
    return NSApplication::shared();
}

// The process entry: builds the main interface, launches, delivers the command line's
// links and files as an open-URLs event, and runs until the application terminates.
// SIGINT is the user's Quit (the delegate is asked); SIGTERM ends the application
// without questions. While it runs it takes the URLs that other processes open with it
// (platform::LaunchServices); when another instance of this user already runs, it hands
// the command line's links to that one and returns 0 (1 when that instance does not
// answer). Returns 1 as well when no main interface is registered.
int NSApplicationMain(int argc, char** argv);
