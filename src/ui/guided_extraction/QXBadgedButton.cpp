/*
 * Draws a count badge over an image button and moves the image out of its way. setBadge passes the
 * number to a covering view, which paints the badge, and to the cell, which works out the image
 * position; both measure with QXBadgeSize, so the two agree. Title and image are mirrored into the
 * cell as well, and a tracking area that follows the button's size shows the title as a tooltip.
 */
#include "ui/guided_extraction/QXBadgedButton.h"

#include <AppKit/NSBezierPath.h>
#include <AppKit/NSImage.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSView+QXCoreUI.h>
#include <QXCoreUI/QXStringDrawing.h>
#include <SornelUI/SRTooltipManager.h>

#include <algorithm>

NSStringAttributes QXBadgeAttributes() {
    return {NSFont::monospacedDigitSystemFont(9, NSFont::Weight::light), NSColor::white()};
}

NSSize QXBadgeSize(long badge, const NSStringAttributes& attributes) {
    auto text = NSStringSize(std::to_string(badge), attributes);
    // One digit gets a square, drawn as a circle: a text of 6 by 11 gives 11 + 2 = 13 on both
    // sides. Two digits of 11 by 11 give 17 by 13.
    if (badge <= 9) {
        CGFloat side = std::max(text.width, text.height) + 2;
        return {side, side};
    }
    return {text.width + 6, text.height + 2};
}

NSRect QXBadgedButtonCell::imageRect(NSRect bounds, NSRect platformRect) const {
    // Without a badge or an image there is nothing to make room for.
    if (badge == 0 || !image())
        return platformRect;
    auto imageSize = image()->size();
    auto badgeSize = QXBadgeSize(badge, badgeAttributes);
    // The image ends 3 points left of the space kept for the badge, but never starts before x 8.
    // With bounds of 60 by 28, a badge 13 wide and an image of 16 by 16, badgeX is 39, imageX 20
    // and imageY 5. With a width of 38, badgeX is 17 and the -2 that follows is raised to 8.
    CGFloat badgeX = bounds.width() - badgeSize.width - 8;
    CGFloat imageX = std::max<CGFloat>(8, badgeX - imageSize.width - 3);
    CGFloat imageY = (bounds.height() - imageSize.height) * 0.5 - 1;
    return NSMakeRect(imageX, imageY, imageSize.width, imageSize.height);
}

std::string QXBadgedButtonCell::accessibilityTitle() const {
    return Localized(title());
}

std::string QXBadgedButtonCell::accessibilityLabel() const {
    return Localized(title());
}

NSRect QXBadgedButton::_BadgeView::badgeRect(NSRect bounds) const {
    auto size = QXBadgeSize(badge, badgeAttributes);
    return NSMakeRect(bounds.width() - size.width - 4, (bounds.height() - size.height) * 0.5, size.width,
                      size.height);
}

void QXBadgedButton::_BadgeView::draw(NSRect) {
    if (badge == 0)
        return;
    auto rect = badgeRect(bounds());
    NSColor::named("systemRedColor").setFill();
    // A radius of half the height turns a square into a circle and a wider rectangle into a
    // capsule.
    NSBezierPath::bezierPathWithRoundedRect(rect, rect.height() / 2, rect.height() / 2)->fill();
    auto textRect = rect;
    // Half a point of optical correction for a single digit. The view is flipped, so the smaller y
    // below moves the text up.
    if (badge < 10)
        textRect.origin.x += 0.5;
    textRect.origin.y -= 0.5;
    QXDrawStringCenteredIn(std::to_string(badge), textRect, badgeAttributes);
}

QXBadgedButton::QXBadgedButton() {
    setImagePosition(ImagePosition::imageOnly);
    setBordered(false);
}

void QXBadgedButton::setBadge(long badge) {
    // The number is kept in three places that must stay equal: the button answers badge(), the
    // view draws it and the cell places the image by it.
    _badge = badge;
    _badgeView->badge = badge;
    _badgeView->setNeedsDisplay(true);
    _cell->badge = badge;
    setNeedsDisplay(true);
}

void QXBadgedButton::setSymbolName(std::optional<std::string> name) {
    // The name is stored even when it is empty or names no system symbol; the former image then
    // stays.
    _symbolName = std::move(name);
    if (!_symbolName || _symbolName->empty() || !NSImage::isSystemSymbolName(*_symbolName))
        return;
    // The title becomes the image's description, so set the title before the symbol name.
    setImage(NSImage::imageWithSystemSymbolName(*_symbolName, title()));
}

void QXBadgedButton::setTitle(std::string title) {
    // The cell takes its copy first, because the string is moved away in the next step.
    _cell->setStringValue(title);
    NSButton::setTitle(std::move(title));
}

void QXBadgedButton::setImage(std::shared_ptr<NSImage> image) {
    _cell->setImage(image);
    NSButton::setImage(std::move(image));
}

void QXBadgedButton::awakeFromNib() {
    NSButton::awakeFromNib();
    addConstraintsPinningViewOnAllSides(*this, _badgeView, 0, 0, 0, 0);
    installTrackingArea();
    setContentTintColor(NSColor::named("controlAccentColor"));
}

void QXBadgedButton::setFrameSize(NSSize size) {
    auto before = frame().size;
    NSButton::setFrameSize(size);
    // A tracking area keeps the rectangle it was made with, so a new size needs a new area. An
    // unchanged size or a width of zero does not.
    if (size != before && size.width > 0)
        installTrackingArea();
}

void QXBadgedButton::installTrackingArea() {
    // The old area must go first, or the button would get enter and exit events from both.
    if (_trackingArea)
        removeTrackingArea(_trackingArea);
    NSTrackingArea::Options options{NSTrackingArea::Options::mouseEnteredAndExited |
                                    NSTrackingArea::Options::activeAlways};
    _trackingArea = std::make_shared<NSTrackingArea>(bounds(), options, sharedAs<NSResponder>());
    addTrackingArea(_trackingArea);
}

void QXBadgedButton::mouseEntered(const NSEvent&) {
    // A button faded out by its owner still receives mouse events; it shows no tooltip then.
    if (alphaValue() > 0)
        SRTooltipManager::shared()->show(Localized(title()), sharedAs<NSView>());
}

void QXBadgedButton::mouseExited(const NSEvent&) {
    if (alphaValue() > 0)
        SRTooltipManager::shared()->hide();
}

std::optional<std::string> QXBadgedButton::accessibilityTitle() const {
    return Localized(title());
}

std::string QXBadgedButton::accessibilityLabel() const {
    return Localized(title());
}

void QXBadgedButton::setAccessibilityTitle(const std::string& title) {
    NSButton::setAccessibilityTitle(title);
    NSButton::setAccessibilityLabel(title);
    _cell->setAccessibilityTitle(title);
    _cell->setAccessibilityLabel(title);
}

NSRect QXBadgedButton::imageRect() const {
    return _cell->imageRect(bounds(), NSButton::imageRect());
}
