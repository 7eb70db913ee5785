/*
 * Keeps a window's frame, content, visibility and sheets, and tells the application and the
 * notification center about changes. The content view hangs in a private frame view made with the
 * first content. Sheets form a queue whose front one is attached; ending it attaches the next.
 * Methods that hand out the window itself need it to be owned by a shared_ptr.
 */
#include <AppKit/NSWindow.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSToolbar.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <utility>

namespace {

// The root of a window's view tree: as large as the window, it cuts nothing off, since
// nothing is drawn on a screen, and it finds views wherever they lie.
class WindowFrameView final : public NSView {
public:
    using NSView::NSView;
    // Goes through the subviews from last to first, as later ones lie on top, and asks them before
    // testing its own frame. The frame view itself is the hit only for points inside it.
    std::shared_ptr<NSView> hitTest(NSPoint point) override {
        if (isHidden())
            return nullptr;
        for (auto it = subviews().rbegin(); it != subviews().rend(); ++it)
            if (auto hit = (*it)->hitTest(point))
                return hit;
        return frame().contains(point) ? sharedAs<NSView>() : nullptr;
    }

protected:
    bool clipsSubviews() const override { return false; }
};

} // namespace

void NSWindow::setFrame(NSRect frame, bool) {
    _frame = frame;
    // Only the size is passed on: the frame view stays at the origin of the window's coordinates.
    if (_frameView)
        _frameView->setFrameSize(frame.size);
    if (!_frameAutosaveName.empty())
        saveFrame(_frameAutosaveName);
}

void NSWindow::setVisible(bool visible) {
    if (_visible == visible)
        return;
    _visible = visible;
    NotificationCenter::defaultCenter().post(didChangeOcclusionStateNotification, shared_from_this());
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    // The old content view may have been moved to another parent since; then it is left there.
    if (_contentView && _frameView && _contentView->superview() == _frameView)
        _contentView->removeFromSuperview();
    _contentView = std::move(view);
    // Skipped while no shared_ptr owns the window, since there is then no pointer to hand over.
    if (!weak_from_this().expired())
        NSApplication::shared()->windowDidAppear(sharedAs<NSWindow>());
    if (!_contentView)
        return;
    // Made once and kept when the content changes or is removed.
    if (!_frameView) {
        _frameView = std::make_shared<WindowFrameView>(NSRect{{0, 0}, _frame.size});
        _frameView->setAutoresizesSubviews(false);
        // Lets events that no view handles climb on to the window.
        _frameView->setNextResponder(sharedAs<NSResponder>());
        _frameView->setWindow(sharedAs<NSWindow>());
    }
    // Below everything, so other views placed in the frame view stay on top of the content.
    _frameView->addSubview(_contentView, NSView::OrderingMode::below, nullptr);
}

void NSWindow::setToolbar(std::shared_ptr<NSToolbar> toolbar) {
    _toolbar = std::move(toolbar);
    if (_toolbar)
        _toolbar->items();
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
    _contentViewController = std::move(controller);
    setContentView(_contentViewController ? _contentViewController->view() : nullptr);
}

std::shared_ptr<NSAppearance> NSWindow::effectiveAppearance() const {
    return _appearance ? _appearance : NSApplication::shared()->effectiveAppearance();
}

bool NSWindow::isVisible() const {
    auto parent = _sheetParent.lock();
    // Climbs through the parents: a sheet on a sheet is visible only if each window up the chain
    // is. Its own flag stays set while a parent is hidden.
    return _visible && (!parent || parent->isVisible());
}

bool NSWindow::isKeyWindow() const {
    return NSApplication::shared()->keyWindow().get() == this;
}

void NSWindow::makeKeyAndOrderFront(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    // The flag is set before the application is told, and the old value decides whether to post,
    // so raising a visible window posts nothing.
    bool wasVisible = std::exchange(_visible, true);
    NSApplication::shared()->windowDidOrderFront(sharedAs<NSWindow>(), true);
    if (!wasVisible)
        NotificationCenter::defaultCenter().post(didChangeOcclusionStateNotification, shared_from_this());
}

void NSWindow::orderFront(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    bool wasVisible = std::exchange(_visible, true);
    NSApplication::shared()->windowDidOrderFront(sharedAs<NSWindow>(), false);
    if (!wasVisible)
        NotificationCenter::defaultCenter().post(didChangeOcclusionStateNotification, shared_from_this());
}

void NSWindow::orderOut(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    setVisible(false);
    NSApplication::shared()->windowDidOrderOut(*this);
}

void NSWindow::performClose(const std::shared_ptr<void>&) {
    if (auto d = delegate(); d && !d->windowShouldClose(*this))
        return;
    close();
}

void NSWindow::close() {
    platform::assertMainThread();
    // Keeps the window alive to the end, even if a handler below drops the last other reference.
    auto self = sharedAs<NSWindow>();
    NSNotification notification{willCloseNotification, self, {}};
    if (auto d = delegate())
        d->windowWillClose(notification);
    NotificationCenter::defaultCenter().post(notification);
    orderOut();
}

void NSWindow::beginSheet(const std::shared_ptr<NSWindow>& sheet,
                          std::function<void(NSModalResponse)> completionHandler) {
    platform::assertMainThread();
    if (!sheet)
        return;
    sheet->_sheetParent = sharedAs<NSWindow>();
    _sheets.push_back(PendingSheet{sheet, std::move(completionHandler)});
    // Repeats the order of _sheets for sheets(); endSheet() must remove from both.
    _sheetOrder.push_back(sheet);
    // A size of one means nothing was attached before. A second sheet makes it two and stays
    // hidden until the first ends.
    if (_sheets.size() == 1)
        attachFrontSheet();
}

void NSWindow::attachFrontSheet() {
    // Cleared first, so no old rectangle remains once the queue is empty.
    _attachedSheetRect.reset();
    if (_sheets.empty())
        return;
    auto& sheet = _sheets.front().sheet;
    // A rectangle of no height along the top edge: a window 800 wide and 600 high proposes (0,
    // 600, 800, 0).
    NSRect proposed = NSMakeRect(0, _frame.height(), _frame.width(), 0);
    auto d = delegate();
    _attachedSheetRect = d ? d->windowWillPositionSheet(*this, *sheet, proposed) : proposed;
    sheet->setVisible(true);
}

void NSWindow::endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode) {
    platform::assertMainThread();
    auto it = std::find_if(_sheets.begin(), _sheets.end(), [&](const auto& p) { return p.sheet == sheet; });
    if (it == _sheets.end())
        return;
    // Read before the erase invalidates the iterator. Ending a waiting sheet must not attach the
    // front one again.
    bool wasAttached = it == _sheets.begin();
    // Moved out, since the erase destroys the entry that holds it.
    auto handler = std::move(it->completionHandler);
    _sheets.erase(it);
    std::erase(_sheetOrder, sheet);
    sheet->setVisible(false);
    sheet->_sheetParent.reset();
    if (wasAttached)
        attachFrontSheet();
    // By the time the handler runs, the next sheet is already attached.
    if (handler)
        DispatchQueue::main().async([handler = std::move(handler), returnCode] { handler(returnCode); });
}

std::shared_ptr<NSWindow> NSWindow::attachedSheet() const {
    return _sheets.empty() ? nullptr : _sheets.front().sheet;
}
