/*
 * Carries the application through launch, activation, window ordering, modal runs and termination.
 * Changes of state reach the delegate first and the notification centre second. The main run and
 * each modal run loop on the same run loop and check their own flags whenever it returns, so code
 * that ends a run sets its flag before stopping the loop. Windows are held weakly, and expired
 * entries are pruned as the lists are used.
 */
#include <AppKit/NSApplication.h>

#include <AppKit/NSDockTile.h>
#include <AppKit/NSWindow.h>
#include <AppKit/Presenter.h>

#include <Foundation/Log.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>

#include <algorithm>

namespace {
NSApplication::MainInterface& registeredMainInterface() {
    // Created on first use, so a static registrar can call in before this file's own statics would
    // be ready.
    static NSApplication::MainInterface build;
    return build;
}
} // namespace

const std::shared_ptr<NSApplication>& NSApplication::shared() {
    // The pointer is allocated and never freed, so the application stays valid while other statics
    // are destroyed at exit.
    static const std::shared_ptr<NSApplication>& application =
        *new std::shared_ptr<NSApplication>(std::make_shared<NSApplication>());
    return application;
}

void NSApplication::registerMainInterface(MainInterface build) {
    if (registeredMainInterface())
        NSLog("A second main interface replaces the first");
    registeredMainInterface() = std::move(build);
}

bool NSApplication::loadMainInterface() {
    platform::assertMainThread();
    auto& build = registeredMainInterface();
    if (!build)
        return false;
    auto objects = build(*this);
    // Keeping these objects matters most for the delegate, which the application itself holds only
    // weakly.
    _topLevelObjects.insert(_topLevelObjects.end(), objects.begin(), objects.end());
    return true;
}

const std::shared_ptr<platform::Presenter>& NSApplication::presenter() {
    if (!_presenter)
        _presenter = std::make_shared<platform::TerminalPresenter>();
    return _presenter;
}

const std::shared_ptr<NSDockTile>& NSApplication::dockTile() {
    if (!_dockTile)
        _dockTile = std::make_shared<NSDockTile>();
    return _dockTile;
}

bool NSApplication::setActivationPolicy(ActivationPolicy policy) {
    // Stored before deactivating, so a delegate that calls activate while resigning is refused.
    _activationPolicy = policy;
    if (policy == ActivationPolicy::prohibited)
        deactivate();
    return true;
}

void NSApplication::activate(bool) {
    platform::assertMainThread();
    if (_active || _activationPolicy == ActivationPolicy::prohibited)
        return;
    // Set before anyone is told, so a nested activate returns at once instead of announcing twice.
    _active = true;
    NSNotification notification{didBecomeActiveNotification, shared_from_this(), {}};
    if (auto d = delegate())
        d->applicationDidBecomeActive(notification);
    NotificationCenter::defaultCenter().post(notification);
}

void NSApplication::deactivate() {
    platform::assertMainThread();
    if (!_active)
        return;
    _active = false;
    NSNotification notification{didResignActiveNotification, shared_from_this(), {}};
    if (auto d = delegate())
        d->applicationDidResignActive(notification);
    NotificationCenter::defaultCenter().post(notification);
}

std::shared_ptr<NSAppearance> NSApplication::effectiveAppearance() const {
    return _appearance ? _appearance : NSAppearance::named(NSAppearance::aqua);
}

std::vector<std::shared_ptr<NSWindow>> NSApplication::orderedWindows() const {
    std::vector<std::shared_ptr<NSWindow>> windows;
    for (const auto& weak : _windows)
        if (auto window = weak.lock(); window && window->isVisible())
            windows.push_back(window);
    return windows;
}

std::vector<std::shared_ptr<NSWindow>> NSApplication::windows() const {
    // The list is mutable so that this const method can drop windows that no longer exist.
    std::erase_if(_allWindows, [](const auto& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<NSWindow>> windows;
    for (const auto& weak : _allWindows)
        if (auto window = weak.lock())
            windows.push_back(window);
    return windows;
}

void NSApplication::windowDidAppear(const std::shared_ptr<NSWindow>& window) {
    // A window already listed keeps its place, which preserves the order of first appearance.
    for (const auto& weak : _allWindows)
        if (weak.lock() == window)
            return;
    std::erase_if(_allWindows, [](const auto& weak) { return weak.expired(); });
    _allWindows.push_back(window);
}

void NSApplication::windowDidOrderFront(const std::shared_ptr<NSWindow>& window, bool makeKey) {
    windowDidAppear(window);
    // Removing before inserting keeps each window listed once: bringing C forward in A, B, C gives
    // C, A, B.
    std::erase_if(_windows, [&](const auto& weak) { return weak.expired() || weak.lock() == window; });
    _windows.insert(_windows.begin(), window);
    if (makeKey) {
        _keyWindow = window;
        if (window->canBecomeMainWindow())
            _mainWindow = window;
        NotificationCenter::defaultCenter().post(NSWindow::didBecomeKeyNotification, window);
    }
}

void NSApplication::windowDidOrderOut(const NSWindow& window) {
    // The window leaves the list first, so the searches below cannot choose it again.
    std::erase_if(_windows, [&](const auto& weak) { return weak.expired() || weak.lock().get() == &window; });
    if (_keyWindow.lock().get() == &window) {
        auto remaining = orderedWindows();
        _keyWindow =
            remaining.empty() ? std::weak_ptr<NSWindow>() : std::weak_ptr<NSWindow>(remaining.front());
    }
    // Main is chosen apart from key: if a panel that cannot be main lies in front of a document
    // window that can, the panel becomes key and the document window main. An expired main window
    // is replaced here too.
    if (auto main = _mainWindow.lock(); !main || main.get() == &window) {
        _mainWindow.reset();
        for (const auto& remaining : orderedWindows())
            if (remaining->canBecomeMainWindow()) {
                _mainWindow = remaining;
                break;
            }
    }
}

void NSApplication::finishLaunching(bool activating) {
    platform::assertMainThread();
    NSNotification willFinish{willFinishLaunchingNotification, shared_from_this(), {}};
    if (auto d = delegate())
        d->applicationWillFinishLaunching(willFinish);
    NotificationCenter::defaultCenter().post(willFinish);
    // Activation falls between the two launch steps, so the delegate hears that the application
    // became active before it hears that launching finished.
    if (activating && _activationPolicy == ActivationPolicy::regular)
        activate(true);
    NSNotification didFinish{didFinishLaunchingNotification, shared_from_this(), {}};
    if (auto d = delegate())
        d->applicationDidFinishLaunching(didFinish);
    NotificationCenter::defaultCenter().post(didFinish);
}

void NSApplication::openURLs(const std::vector<URL>& urls) {
    platform::assertMainThread();
    if (urls.empty())
        return;
    if (auto d = delegate())
        d->applicationOpenURLs(*this, urls);
}

void NSApplication::reopen() {
    platform::assertMainThread();
    activate(true);
    auto d = delegate();
    if (!d)
        return;
    // Read after activation, so windows that the delegate shows while becoming active count as
    // visible.
    bool hasVisibleWindows = !orderedWindows().empty();
    if (d->applicationShouldHandleReopen(*this, hasVisibleWindows) && !hasVisibleWindows)
        d->applicationOpenUntitledFile(*this);
}

void NSApplication::run() {
    platform::assertMainThread();
    _running = true;
    _stopRequested = false;
    // The flags decide when this ends; a return of the run loop for another reason just starts it
    // again.
    while (!_stopRequested && !_terminated)
        NSRunLoop::main().run();
    _running = false;
}

void NSApplication::stop(const std::shared_ptr<void>&) {
    if (!_running)
        return;
    _stopRequested = true;
    NSRunLoop::main().stop();
}

void NSApplication::terminate(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    // Covers both the time while the delegate is being asked and the wait for a later reply, so
    // one quit is decided at a time.
    if (_terminating || _terminationPending || _terminated)
        return;
    _terminating = true;
    auto reply = TerminateReply::terminateNow;
    if (auto d = delegate())
        reply = d->applicationShouldTerminate(*this);
    _terminating = false;
    switch (reply) {
    case TerminateReply::terminateNow:
        finishTermination();
        break;
    case TerminateReply::terminateLater:
        _terminationPending = true;
        break;
    case TerminateReply::terminateCancel:
        break;
    }
}

void NSApplication::replyToApplicationShouldTerminate(bool shouldTerminate) {
    platform::assertMainThread();
    // A reply counts only after terminateLater was returned, and only the first one does.
    if (!_terminationPending)
        return;
    _terminationPending = false;
    if (shouldTerminate)
        finishTermination();
}

void NSApplication::finishTermination() {
    if (_terminated)
        return;
    // Set before the delegate is told, so a terminate call from its handler does nothing and the
    // notices go out once.
    _terminated = true;
    NSNotification notification{willTerminateNotification, shared_from_this(), {}};
    if (auto d = delegate())
        d->applicationWillTerminate(notification);
    NotificationCenter::defaultCenter().post(notification);
    if (_exitProcess)
        _exitProcess(0);
    // Reached without an exit handler, or when it returns. The terminated flag is already set, so
    // run and the modal loops end once the run loop returns to them.
    if (_running || !_modalSessions.empty())
        NSRunLoop::main().stop();
}

NSModalResponse NSApplication::runModal(const std::shared_ptr<NSWindow>& window) {
    auto session = std::make_shared<ModalSession>();
    session->window = window;
    if (window)
        window->makeKeyAndOrderFront();
    return runModalSession(session);
}

NSModalResponse NSApplication::runModalSession(const std::shared_ptr<ModalSession>& session) {
    platform::assertMainThread();
    // A session that is already done is still listed briefly but skips the loop, so its response
    // is returned without waiting.
    _modalSessions.push_back(session);
    // Only timers added for the modal-panel mode fire meanwhile, as on the platform.
    while (!session->done && !_terminated)
        NSRunLoop::main().run(NSRunLoop::Mode::modalPanel, Date::distantFuture());
    std::erase(_modalSessions, session);
    // A session that ended while this inner one ran could not stop its own run then.
    if (!_modalSessions.empty() && _modalSessions.back()->done)
        NSRunLoop::main().stop();
    if (session->window)
        session->window->orderOut();
    // A run cut short by termination never got a response and reports an abort.
    return session->done ? session->response : NSModalResponseAbort;
}

void NSApplication::endModalSession(const std::shared_ptr<ModalSession>& session, ModalResponse response) {
    // The first response stands; later ones for the same session are ignored.
    if (session->done)
        return;
    session->done = true;
    session->response = response;
    // A session that is not running yet only gets its flag set, since stopping the loop then would
    // disturb some other run.
    if (std::find(_modalSessions.begin(), _modalSessions.end(), session) != _modalSessions.end())
        NSRunLoop::main().stop();
}

void NSApplication::stopModal() {
    stopModal(NSModalResponseStop);
}

void NSApplication::stopModal(ModalResponse code) {
    platform::assertMainThread();
    // Searches from the innermost session outward and skips those already ended. If B runs inside
    // A and B is done but has not returned yet, a second stop ends A.
    for (auto it = _modalSessions.rbegin(); it != _modalSessions.rend(); ++it)
        if (!(*it)->done) {
            endModalSession(*it, code);
            return;
        }
}

void NSApplication::abortModal() {
    stopModal(NSModalResponseAbort);
}

std::shared_ptr<NSWindow> NSApplication::modalWindow() const {
    // Follows the same rule as stopModal, so this is the window of the session that the next stop
    // would end; it may be null for a session without one.
    for (auto it = _modalSessions.rbegin(); it != _modalSessions.rend(); ++it)
        if (!(*it)->done)
            return (*it)->window;
    return nullptr;
}
