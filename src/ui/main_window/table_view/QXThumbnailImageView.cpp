/*
 * Shows a download's preview or a placeholder, and turns a long press into a file drag.
 * mouseDown() starts a one-second timer and then runs an event loop of its own, which lasts as
 * long as _draggingTimer is set. The timer's callback begins the drag, and endHold() clears the
 * timer to finish the hold. setImage() only stores the image, so the owner has to call
 * updateImageLayer() after it to change what is shown.
 */
#include "ui/main_window/table_view/QXThumbnailImageView.h"

#include <AppKit/NSApplication.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSWindow.h>
#include <AppKit/NSWorkspace.h>
#include <Foundation/MainThread.h>
#include <Foundation/ProcessInfo.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>
#include <QXCore/QXPreferences.h>
#include <QXCoreUI/QXStringDrawing.h>
#include <QuartzCore/CALayer.h>
#include <TavroCore/CustomIntegrationDownloadable.h>
#include <TavroCore/QXDownloader.h>

namespace {

constexpr TimeInterval holdDuration = 1.0;
// How often a held button looks whether the view is still in its window.
constexpr TimeInterval holdCheckInterval = 0.1;

} // namespace

QXThumbnailImageView::QXThumbnailImageView() = default;

QXThumbnailImageView::QXThumbnailImageView(NSRect frame) : NSControl(frame) {}

QXThumbnailImageView::~QXThumbnailImageView() {
    if (_draggingTimer)
        _draggingTimer->invalidate();
}

CGFloat QXThumbnailImageView::cornerRadius() {
    static const CGFloat radius =
        ProcessInfo::processInfo()->isOperatingSystemAtLeast({26, 0, 0}) ? 10.0 : 3.0;
    return radius;
}

void QXThumbnailImageView::setDownloader(std::shared_ptr<QXDownloader> downloader) {
    platform::assertMainThread();
    _downloader = std::move(downloader);
    // The preference comes before any name, so with thumbnails disabled draw() paints a plain
    // black rectangle. The cast of a null downloader gives null, which leads on to the last
    // branch.
    if (QXPreferences::shared()->boolean("QXDisableThumbnails", false))
        _downloaderName = std::nullopt;
    else if (auto* integration = dynamic_cast<const CustomIntegrationDownloadable*>(_downloader.get()))
        _downloaderName = integration->integrationName();
    else if (_downloader)
        _downloaderName = _downloader->displayName();
    else
        _downloaderName = std::nullopt;
}

bool QXThumbnailImageView::acceptsFirstMouse(const NSEvent*) const {
    return true;
}

void QXThumbnailImageView::mouseDown(const NSEvent& event) {
    auto downloader = _downloader;
    // Only a finished download with a file location and no error can be dragged out; any other
    // press gets the control's ordinary handling.
    if (!downloader || !downloader->hasFileLocation() ||
        downloader->state() != QXDownloader::State::finished || downloader->error()) {
        NSControl::mouseDown(event);
        return;
    }
    // The loop below runs the main loop, which may release the row that holds the view.
    auto self = sharedAs<QXThumbnailImageView>();
    if (_draggingTimer)
        _draggingTimer->invalidate();
    // The view owns the timer, so a strong capture in the callback would make a cycle. The
    // downloader is captured strongly, so a setDownloader() during the hold does not change which
    // file is dragged.
    std::weak_ptr<QXThumbnailImageView> weakSelf = self;
    _draggingTimer = Timer::scheduledTimer(holdDuration, false, [weakSelf, downloader, event](Timer&) {
        auto view = weakSelf.lock();
        // Looked up when the timer fires, as the file may have lost its location during the second
        // of holding.
        auto fileURL = downloader->fileURL();
        if (!view || !fileURL)
            return;
        auto icon = NSWorkspace::shared()->icon(fileURL->path());
        // This is the place of the press, not of the pointer a second later. A press at (100, 50)
        // with an icon of 32 by 32 gives a dragging frame with its origin at (68, 18).
        auto location = view->convertFromView(event.locationInWindow(), nullptr);
        auto size = icon->size();
        NSDraggingItem item(*fileURL);
        // The icon hangs from the pointer by its upper right corner.
        item.setDraggingFrame(
            NSMakeRect(location.x - size.width, location.y - size.height, size.width, size.height), icon);
        view->beginDraggingSession({item}, event, view);
    });
    // The loop below waits in the event-tracking mode, where a timer scheduled for the default
    // mode alone would not fire.
    NSRunLoop::main().addTimer(_draggingTimer, NSRunLoop::Mode::eventTracking);

    // The hold ends with the button's release, with the end of the drag, when the view
    // leaves its window, or when no event can come any more.
    while (_draggingTimer) {
        if (!window()) {
            endHold();
            break;
        }
        auto until = Date::now() + holdCheckInterval;
        // The mask takes only the release off the queue. The timer can fire during this wait, so
        // _draggingTimer may already be null afterwards.
        auto up = NSApplication::shared()->nextEvent(NSEvent::EventTypeMask::leftMouseUp(), until,
                                                     NSRunLoop::Mode::eventTracking);
        if (up) {
            // The loop has consumed the release, so it is passed on by hand; the base class would
            // not see it otherwise.
            NSControl::mouseUp(*up);
            endHold();
            break;
        }
        // Back before the step was up without an event: none can come any more.
        if (Date::now() < until) {
            endHold();
            break;
        }
    }
}

void QXThumbnailImageView::mouseUp(const NSEvent& event) {
    NSControl::mouseUp(event);
    endHold();
}

void QXThumbnailImageView::draggingEnded(NSDraggingSession&) {
    endHold();
}

// Does nothing without a hold, so several endings may report the same one. Clearing the pointer is
// what stops the loop in mouseDown() and makes isHolding() false.
void QXThumbnailImageView::endHold() {
    if (!_draggingTimer)
        return;
    _draggingTimer->invalidate();
    _draggingTimer = nullptr;
}

NSDragOperation QXThumbnailImageView::draggingSessionSourceOperationMaskFor(NSDraggingSession&,
                                                                            NSDraggingContext) {
    // Reads the keys as they are at the moment of asking, not as they were at the press.
    if (NSEvent::modifierFlags().contains(NSEventModifierFlags::option()))
        return {NSDragOperation::copy};
    return {NSDragOperation::move};
}

void QXThumbnailImageView::draggingSessionEndedAt(NSDraggingSession& session, NSPoint, NSDragOperation) {
    draggingEnded(session);
}

void QXThumbnailImageView::viewWillMoveToWindow(const std::shared_ptr<NSWindow>& window) {
    NSControl::viewWillMoveToWindow(window);
    // Null means that the view leaves its window; a move straight into another window does not end
    // the hold here.
    if (!window)
        endHold();
}

void QXThumbnailImageView::draw(NSRect) {
    if (_image)
        return;
    auto rect = bounds();
    NSColor::black().setFill();
    NSRectFill(rect);
    NSFont font = NSFont::systemFont(24);
    // A name far wider than the preview shows its beginning, not its middle.
    auto name = NSTruncatedString(_downloaderName.value_or(""), rect.width(), font,
                                  NSLineBreakMode::byTruncatingTail);
    QXDrawStringCenteredIn(name, rect, NSStringAttributes(font, NSColor::calibratedWhite(1.0, 1.0)));
}

void QXThumbnailImageView::updateImageLayer() {
    if (!_image) {
        setLayer(nullptr);
        setNeedsDisplay(true);
        return;
    }
    // Each call builds a new layer with the view's bounds of that moment.
    auto layer = CALayer::layer();
    layer->setContentsGravity(CALayer::gravityResizeAspectFill);
    layer->setContents(_image);
    layer->setBounds(bounds());
    // Aspect fill can make the image larger than the layer; masking cuts off the excess and
    // applies the rounded corners to the image.
    layer->setMasksToBounds(true);
    layer->setCornerRadius(cornerRadius());
    // Rounded along the top edge only.
    layer->setMaskedCorners({CACornerMask::layerMinXMaxYCorner | CACornerMask::layerMaxXMaxYCorner});
    setWantsLayer(true);
    // Below the owner's other content.
    layer->setZPosition(-100.0);
    setLayer(layer);
    setNeedsDisplay(true);
}
