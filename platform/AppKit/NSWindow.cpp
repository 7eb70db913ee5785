#include <AppKit/NSWindow.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSView.h>
#include <AppKit/NSViewController.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <algorithm>

void NSWindow::setFrame(NSRect frame, bool) {
    _frame = frame;
}

void NSWindow::setContentView(std::shared_ptr<NSView> view) {
    if (_contentView)
        _contentView->setWindow(nullptr);
    _contentView = std::move(view);
    if (_contentView) {
        _contentView->removeFromSuperview();
        _contentView->setWindow(sharedAs<NSWindow>());
    }
}

void NSWindow::setContentViewController(std::shared_ptr<NSViewController> controller) {
    _contentViewController = std::move(controller);
    setContentView(_contentViewController ? _contentViewController->view() : nullptr);
}

std::shared_ptr<NSAppearance> NSWindow::effectiveAppearance() const {
    return _appearance ? _appearance : NSApplication::shared()->effectiveAppearance();
}

bool NSWindow::isKeyWindow() const {
    return NSApplication::shared()->keyWindow().get() == this;
}

void NSWindow::makeKeyAndOrderFront(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    _visible = true;
    NSApplication::shared()->windowDidOrderFront(sharedAs<NSWindow>(), true);
}

void NSWindow::orderFront(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    _visible = true;
    NSApplication::shared()->windowDidOrderFront(sharedAs<NSWindow>(), false);
}

void NSWindow::orderOut(const std::shared_ptr<void>&) {
    platform::assertMainThread();
    _visible = false;
    NSApplication::shared()->windowDidOrderOut(*this);
}

void NSWindow::performClose(const std::shared_ptr<void>&) {
    if (auto d = delegate(); d && !d->windowShouldClose(*this))
        return;
    close();
}

void NSWindow::close() {
    platform::assertMainThread();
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
    _sheetOrder.push_back(sheet);
    if (_sheets.size() == 1)
        attachFrontSheet();
}

void NSWindow::attachFrontSheet() {
    _attachedSheetRect.reset();
    if (_sheets.empty())
        return;
    auto& sheet = _sheets.front().sheet;
    NSRect proposed = NSMakeRect(0, _frame.height(), _frame.width(), 0);
    auto d = delegate();
    _attachedSheetRect = d ? d->windowWillPositionSheet(*this, *sheet, proposed) : proposed;
    sheet->_visible = true;
}

void NSWindow::endSheet(const std::shared_ptr<NSWindow>& sheet, NSModalResponse returnCode) {
    platform::assertMainThread();
    auto it = std::find_if(_sheets.begin(), _sheets.end(), [&](const auto& p) { return p.sheet == sheet; });
    if (it == _sheets.end())
        return;
    bool wasAttached = it == _sheets.begin();
    auto handler = std::move(it->completionHandler);
    _sheets.erase(it);
    std::erase(_sheetOrder, sheet);
    sheet->_visible = false;
    sheet->_sheetParent.reset();
    if (wasAttached)
        attachFrontSheet();
    if (handler)
        DispatchQueue::main().async([handler = std::move(handler), returnCode] { handler(returnCode); });
}

std::shared_ptr<NSWindow> NSWindow::attachedSheet() const {
    return _sheets.empty() ? nullptr : _sheets.front().sheet;
}
