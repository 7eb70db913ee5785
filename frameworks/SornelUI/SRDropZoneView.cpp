/*
 * Draws the drop zone and follows a drag across it. draggingEntered asks the subclass what a drop
 * would do and keeps the answer in _offered, which the later callbacks reuse without asking again;
 * an accepted drag also saves the mode and switches to hovering. Exit, refusal, drop and
 * conclusion go through endHovering, which clears the offer and restores the saved mode, so it has
 * to bear being called twice for one drop.
 */
#include <SornelUI/SRDropZoneView.h>

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSPasteboard.h>
#include <AppKit/NSStringDrawing.h>
#include <Foundation/MainThread.h>
#include <SornelUI/QXPreferences+SornelUI.h>

#include <algorithm>

namespace {

// The image's side is 0.4 of the zone's shorter side, up to 160: a 300 by 500 zone gives 120, and
// from a shorter side of 400 on it stays at 160.
constexpr CGFloat largestImageSide = 160;
constexpr CGFloat imageShareOfSide = 0.4;
constexpr CGFloat textGap = 12;
constexpr CGFloat outlineInset = 10;
constexpr CGFloat outlineRadius = 12;
constexpr CGFloat outlineWidth = 3;
// The image is a faint watermark until a drag it accepts comes over it.
constexpr CGFloat restingImageOpacity = 0.35;
constexpr CGFloat hoveringImageOpacity = 0.8;
constexpr CGFloat helpFontSize = 15;

} // namespace

void SRDropZoneView::setMode(Mode mode) {
    platform::assertMainThread();
    _mode = mode;
    setHidden(mode == Mode::behindContent);
    setNeedsDisplay(true);
}

std::shared_ptr<NSImage> SRDropZoneView::backgroundImage() const {
    return nullptr;
}

NSDragOperation SRDropZoneView::dragOperation(const NSPasteboard&) const {
    return {NSDragOperation::none};
}

std::string SRDropZoneView::helpOverlayText() const {
    return {};
}

bool SRDropZoneView::processContents(const NSPasteboard&) {
    return false;
}

// An empty text counts as no overlay, so a zone without help text gets its image centred alone.
bool SRDropZoneView::showsHelpOverlay() const {
    return !QXPreferencesSornelUI::dropZoneDidProcessAnyContent() && !helpOverlayText().empty();
}

void SRDropZoneView::viewDidMoveToWindow() {
    NSView::viewDidMoveToWindow();
    // Subclasses name their types; a constructor cannot ask them yet.
    if (window() && !_registeredDragTypes) {
        // The flag lasts for the view's life, so moving to another window does not register the
        // types again.
        _registeredDragTypes = true;
        registerRequiredDragTypes();
    }
}

void SRDropZoneView::draw(NSRect) {
    auto context = NSGraphicsContext::current();
    if (!context)
        return;
    auto area = bounds();
    bool hovering = _mode == Mode::hovering;
    if (hovering) {
        auto outline = NSBezierPath::bezierPathWithRoundedRect(NSInsetRect(area, outlineInset, outlineInset),
                                                               outlineRadius, outlineRadius);
        auto accent = NSColor::named("controlAccentColor");
        accent.withAlphaComponent(0.08).setFill();
        outline->fill();
        accent.setStroke();
        outline->setLineWidth(outlineWidth);
        outline->stroke();
    }

    std::string help = showsHelpOverlay() ? helpOverlayText() : std::string();
    NSStringAttributes attributes(NSFont::systemFont(helpFontSize), NSColor::named("secondaryLabelColor"));
    NSSize textSize = help.empty() ? NSSize{} : NSStringSize(help, attributes);
    // Leaves the outline's inset free on both sides; the inner maximum keeps the width from going
    // negative in a zone narrower than 20.
    textSize.width = std::min(textSize.width, std::max<CGFloat>(0, area.width() - 2 * outlineInset));
    auto image = backgroundImage();
    CGFloat side =
        image ? std::min(largestImageSide, std::min(area.width(), area.height()) * imageShareOfSide) : 0;
    // Image and text are centred as one group, and the gap counts only when both are there. With a
    // side of 120 and text 18 high the group is 150; in a zone 300 high whose origin is 0, bottom
    // is 75, the text spans 75 to 93 and the image 105 to 225.
    CGFloat groupHeight = side + (help.empty() ? 0 : textSize.height + (image ? textGap : 0));
    CGFloat bottom = area.midY() - groupHeight / 2;

    if (!help.empty())
        NSStringDrawInRect(
            help, NSMakeRect(area.midX() - textSize.width / 2, bottom, textSize.width, textSize.height),
            attributes);
    if (image) {
        NSGraphicsContext::saveGraphicsState();
        // Multiplying respects an opacity the context already has, and the saved state confines
        // the change to the image.
        context->setOpacity(context->opacity() * (hovering ? hoveringImageOpacity : restingImageOpacity));
        image->drawInRect(NSMakeRect(area.midX() - side / 2, bottom + groupHeight - side, side, side));
        NSGraphicsContext::restoreGraphicsState();
    }
}

NSDragOperation SRDropZoneView::draggingEntered(const NSDraggingInfo& sender) {
    platform::assertMainThread();
    const auto& pasteboard = sender.draggingPasteboard();
    _offered = pasteboard ? dragOperation(*pasteboard) : NSDragOperation{NSDragOperation::none};
    // A second entry while already hovering must not save hovering as the mode to return to, or
    // endHovering could no longer leave it.
    if (_offered.rawValue != NSDragOperation::none && _mode != Mode::hovering) {
        _modeBeforeHovering = _mode;
        setMode(Mode::hovering);
    }
    return _offered;
}

NSDragOperation SRDropZoneView::draggingUpdated(const NSDraggingInfo&) {
    return _offered;
}

void SRDropZoneView::draggingExited(const NSDraggingInfo&) {
    endHovering();
}

bool SRDropZoneView::prepareForDragOperation(const NSDraggingInfo&) {
    if (_offered.rawValue == NSDragOperation::none) {
        endHovering();
        return false;
    }
    return true;
}

// The old mode is back before processContents runs, so a mode set while taking the content stays:
// the endHovering in concludeDragOperation then no longer finds the zone hovering.
bool SRDropZoneView::performDragOperation(const NSDraggingInfo& sender) {
    // A refused drop hears nothing more, so the outline goes now either way.
    endHovering();
    const auto& pasteboard = sender.draggingPasteboard();
    return pasteboard && processContents(*pasteboard);
}

void SRDropZoneView::concludeDragOperation(const NSDraggingInfo&) {
    endHovering();
}

void SRDropZoneView::endHovering() {
    // With the offer cleared, prepareForDragOperation refuses until another draggingEntered is
    // accepted.
    _offered = {NSDragOperation::none};
    if (_mode == Mode::hovering)
        setMode(_modeBeforeHovering);
}
