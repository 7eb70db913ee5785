/*
 * Turns pointer entries and exits into a flag that says whether the button's tooltip shows, and
 * scales the opacity of its image. The flag needs a non-empty text at the moment of entry, and an
 * emptied text, an exit or the loss of the window clears it. Both handlers react only to the area
 * that updateTrackingAreas() installed last.
 */
#include <SornelUI/SRTooltipButton.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSTrackingArea.h>
#include <Foundation/MainThread.h>

void SRTooltipButton::setUserTooltip(std::string tooltip) {
    platform::assertMainThread();
    _userTooltip = std::move(tooltip);
    if (_userTooltip.empty())
        _showingTooltip = false;
}

void SRTooltipButton::setTintAlpha(CGFloat alpha) {
    platform::assertMainThread();
    _tintAlpha = alpha;
    setNeedsDisplay(true);
}

void SRTooltipButton::updateTrackingAreas() {
    NSButton::updateTrackingAreas();
    // The area holds this button as a shared owner, which exists only once a shared_ptr manages
    // the button.
    if (!window() || weak_from_this().expired())
        return;
    using Options = NSTrackingArea::Options;
    auto previous = _trackingArea;
    _trackingArea = std::make_shared<NSTrackingArea>(
        NSRect{}, Options{Options::mouseEnteredAndExited | Options::activeAlways | Options::inVisibleRect},
        sharedAs<NSResponder>());
    addTrackingArea(_trackingArea);
    if (previous)
        removeTrackingArea(previous);
}

void SRTooltipButton::viewDidMoveToWindow() {
    NSButton::viewDidMoveToWindow();
    if (!window())
        _showingTooltip = false;
}

void SRTooltipButton::mouseEntered(const NSEvent& event) {
    if (event.trackingArea() == _trackingArea && !_userTooltip.empty())
        _showingTooltip = true;
    NSButton::mouseEntered(event);
}

void SRTooltipButton::mouseExited(const NSEvent& event) {
    if (event.trackingArea() == _trackingArea)
        _showingTooltip = false;
    NSButton::mouseExited(event);
}

void SRTooltipButton::drawImage(const NSImage& image, NSRect rect) {
    auto context = NSGraphicsContext::current();
    if (!context)
        return;
    // With a context at 0.5 and a tint of 0.5 the image draws at 0.25; the old value then returns
    // for later drawing.
    auto opacity = context->opacity();
    context->setOpacity(opacity * _tintAlpha);
    NSButton::drawImage(image, rect);
    context->setOpacity(opacity);
}
