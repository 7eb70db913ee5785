/*
 * Draws the menu-bar icon with its percentage and routes clicks to the popover or to the popover's
 * menu. Progress enters through _setProgress, which stores the clamped value, sets the status
 * item's width and asks for a redraw; draw then reads the stored value. The popover's content is
 * made in the constructor, and again on demand if it is missing, so its menu is available before
 * the popover has been opened. Progress and link-processing events are subscribed to while the
 * view is in a window.
 */
#include "ui/status_bar/QXStatusBarItemView.h"

#include "ui/status_bar/QXStatusBarItem.h"
#include "ui/status_bar/QXStatusBarItemPopoverContentViewController.h"
#include "ui/util/QXTavroDockProgress.h"

#include <AppKit/NSEvent.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSMenu.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLog.h>
#include <QXCoreUI/NSGeometry+QXCoreUI.h>
#include <QXCoreUI/NSImage+QXCoreUI.h>
#include <QXCoreUI/NSStatusItem+QXCoreUI.h>
#include <QXCoreUI/QXStringDrawing.h>
#include <QXCoreUI/QXViewAnimation.h>

#include <algorithm>
#include <cmath>

namespace {

constexpr CGFloat progressExtraWidth = 30.0;
constexpr CGFloat iconInset = 3.0;
constexpr CGFloat textSize = 11.0;

} // namespace

std::shared_ptr<QXStatusBarItemView> QXStatusBarItemView::make(NSRect frame) {
    return std::make_shared<QXStatusBarItemView>(frame);
}

QXStatusBarItemView::QXStatusBarItemView(NSRect frame) : QXLinkAcceptingView(frame) {
    registerForDraggedTypes({NSPasteboard::PasteboardType::url, NSPasteboard::PasteboardType::string});
    _createPopoverContentIfNeeded();
}

void QXStatusBarItemView::_createPopoverContentIfNeeded() {
    if (_popover->contentViewController())
        return;
    _popover->setBehavior(NSPopover::Behavior::transient);
    auto content = QXStatusBarItemPopoverContentViewController::make();
    // Set before view() is called, because loading ends in _updateContentSize, which sizes the
    // popover through this reference.
    content->enclosingPopover = _popover;
    // The view and its set-up are ready before the popover is first shown.
    content->view();
    _popover->setContentViewController(content);
}

void QXStatusBarItemView::_setProgress(CGFloat progress) {
    _progressValue = std::clamp<CGFloat>(progress, 0.0, 1.0);
    auto& owner = QXStatusBarItem::shared();
    CGFloat width = owner->defaultWidth;
    // At 0 and 1 the item is as wide as the bar is thick; 0.5 adds 30 points for the percentage,
    // while 1.4 is clamped to 1 and adds none. draw makes the same distinction, so the two must
    // change together.
    if (_progressValue != 0.0 && _progressValue != 1.0)
        width += progressExtraWidth;
    if (owner->statusBarItem)
        animate(*owner->statusBarItem, width);
    setNeedsDisplay(true);
}

void QXStatusBarItemView::_togglePopover() {
    platform::assertMainThread();
    if (_popover->isShown()) {
        _popover->close();
        return;
    }
    if (window()) {
        _showPopover();
        return;
    }
    // The item may be on its way into the bar: one more try a second later.
    std::weak_ptr<QXStatusBarItemView> weak = sharedAs<QXStatusBarItemView>();
    // The block holds the view weakly, so it does not keep a discarded view alive. It calls
    // _showPopover and not the toggle; that checks the window again and logs when there is still
    // none.
    DispatchQueue::main().asyncAfter(DispatchTime::now() + showRetryDelay, [weak] {
        if (auto self = weak.lock())
            self->_showPopover();
    });
}

void QXStatusBarItemView::_showPopover() {
    if (!window()) {
        QXLog("Attempting to show popover when there's no window.");
        return;
    }
    _createPopoverContentIfNeeded();
    _popover->show(bounds(), sharedAs<NSView>(), NSRectEdge::maxY);
}

std::shared_ptr<NSMenu> QXStatusBarItemView::_menu() {
    _createPopoverContentIfNeeded();
    // The cast relies on the content being the controller that _createPopoverContentIfNeeded puts
    // there.
    auto content = std::static_pointer_cast<QXStatusBarItemPopoverContentViewController>(
        _popover->contentViewController());
    return content->_menu.lock();
}

void QXStatusBarItemView::_showMenu() {
    auto menu = _menu();
    if (!menu)
        return;
    // The popover's menu button opens this same menu object, so the small font stays with it there
    // too.
    menu->setFont(NSFont::systemFont(NSFont::smallSystemFontSize));
    menu->popUp(nullptr, NSPoint{-4.0, -6.0}, sharedAs<NSView>());
}

void QXStatusBarItemView::mouseUp(const NSEvent& event) {
    auto point = convertFromView(event.locationInWindow(), nullptr);
    // A press that is released outside the view does not toggle the popover.
    if (bounds().contains(point))
        _togglePopover();
    QXLinkAcceptingView::mouseUp(event);
}

void QXStatusBarItemView::rightMouseUp(const NSEvent& event) {
    _showMenu();
    QXLinkAcceptingView::rightMouseUp(event);
}

void QXStatusBarItemView::pressureChange(const NSEvent& event) {
    QXLinkAcceptingView::pressureChange(event);
    if (event.stage() == 2)
        rightMouseUp(event);
}

bool QXStatusBarItemView::accessibilityPerformPress() {
    _togglePopover();
    return true;
}

void QXStatusBarItemView::setFrameOrigin(NSPoint origin) {
    QXLinkAcceptingView::setFrameOrigin(origin);
    setNeedsDisplay(true);
}

void QXStatusBarItemView::setFrameSize(NSSize size) {
    QXLinkAcceptingView::setFrameSize(size);
    // The text area in draw depends on the width, which changes while the item is being widened or
    // narrowed.
    setNeedsDisplay(true);
}

void QXStatusBarItemView::draw(NSRect) {
    CGFloat p = _progressValue;
    bool active = p > 0.0 && p < 1.0;
    NSColor color = active ? NSColor::named("StatusBarActiveColor") : NSColor::textColor();
    color.set();

    auto frame = bounds();
    // Keeps the icon in a square at the left end however wide the view is: at 52 by 22 points the
    // square is 22, and the inset of 3 on each side leaves 16 for the icon.
    CGFloat side = std::min(frame.width(), frame.height());
    NSRect square{{0, 0}, {side, side}};
    auto iconRect = centeringRectInSelf(square, square.size).insetBy(iconInset, iconInset);
    auto icon = NSImage::imageNamed("StatusBarItemIcon");
    if (icon)
        drawCentered(*applyingTint(icon, color), iconRect, 1.0);

    if (QXTavroDockProgress::tavroDockIconProgress()->showFlag())
        QXDrawStringCenteredIn("\U0001F1FA\U0001F1E6", iconRect,
                               NSStringAttributes(NSFont::systemFont(textSize)));

    if (p == 0.0 || p == 1.0)
        return;
    // Truncated, so 0.999 shows as 99% and not as 100% while work remains.
    auto text = std::to_string(static_cast<int>(std::trunc(p * 100))) + "%";
    CGFloat iconWidth = icon ? icon->size().width : 0;
    NSRect textRect{{iconWidth, 0}, {frame.width() - iconWidth, frame.height()}};
    QXDrawStringCenteredIn(
        text, textRect,
        NSStringAttributes(NSFont::monospacedDigitSystemFont(textSize, NSFont::Weight::medium), color));
}

void QXStatusBarItemView::viewDidMoveToWindow() {
    QXLinkAcceptingView::viewDidMoveToWindow();
    auto& manager = QXProgressManager::shared();
    // Runs on leaving a window as well as on entering one, which ties the subscriptions to the
    // item's presence in the bar. Removal takes the plain pointer, so it needs no shared_ptr to
    // the view.
    if (window()) {
        auto self = sharedAs<QXStatusBarItemView>();
        manager->addLinkProcessingProgressObserver(self);
        manager->addOverallProgressObserver(self);
    } else {
        manager->removeLinkProcessingProgressObserver(this);
        manager->removeOverallProgressObserver(this);
    }
}

void QXStatusBarItemView::linkProcessingDidBegin() {
    animation(*this).startPulsating();
}

void QXStatusBarItemView::linkProcessingDidEnd(const std::vector<QXDownloadsController::ProcessedURL>&) {
    animation(*this).stopPulsating();
}
