/*
 * Turns a press and release of the mouse into a click, and lays out and draws a button's image and
 * title. mouseDown starts tracking, and mouseUp calls performClick only if the release falls
 * inside the bounds. For drawing, imageRect places the image first and titleRect gives the title
 * what is left.
 */
#include <AppKit/NSButton.h>

#include <AppKit/NSEvent.h>
#include <AppKit/NSGraphicsContext.h>
#include <AppKit/NSImage.h>
#include <Foundation/MainThread.h>

namespace {
constexpr CGFloat imageSpacing = 4;
}

void NSButton::setTitle(std::string title) {
    platform::assertMainThread();
    _title = std::move(title);
    setNeedsDisplay(true);
}

void NSButton::setImage(std::shared_ptr<NSImage> image) {
    platform::assertMainThread();
    _image = std::move(image);
    setNeedsDisplay(true);
}

void NSButton::performClick(const std::shared_ptr<void>&) {
    if (!isEnabled())
        return;
    // The other button types keep their state. A radio button can only turn on here; the rest go
    // from on to off, and from off or mixed to on. The state changes before the action is sent, so
    // the receiver reads the new one.
    if (_buttonType == ButtonType::switchButton || _buttonType == ButtonType::toggle ||
        _buttonType == ButtonType::pushOnPushOff || _buttonType == ButtonType::onOff ||
        _buttonType == ButtonType::radio)
        _state =
            _buttonType == ButtonType::radio || _state != StateValue::on ? StateValue::on : StateValue::off;
    sendAction();
}

void NSButton::mouseDown(const NSEvent&) {
    if (!isEnabled())
        return;
    _tracking = true;
    setHighlighted(true);
}

void NSButton::mouseUp(const NSEvent& event) {
    // A release counts only after a press that found the button enabled.
    if (!_tracking)
        return;
    _tracking = false;
    setHighlighted(false);
    // The event's location is in window coordinates and must be converted before it is compared
    // with the bounds. Releasing outside cancels the click.
    if (bounds().contains(convertFromView(event.locationInWindow(), nullptr)))
        performClick();
}

NSRect NSButton::imageRect() const {
    if (!_image || _imagePosition == ImagePosition::noImage)
        return {};
    auto size = _image->size();
    auto b = bounds();
    // Centres the image vertically: 16 high in bounds of 22 from 0 starts at 11 - 8 = 3.
    CGFloat y = b.midY() - size.height / 2;
    bool alone = _title.empty() || _imagePosition == ImagePosition::imageOnly ||
                 _imagePosition == ImagePosition::imageOverlaps;
    if (alone)
        return {{b.midX() - size.width / 2, y}, size};
    if (_imagePosition == ImagePosition::imageRight || _imagePosition == ImagePosition::imageTrailing)
        return {{b.maxX() - size.width, y}, size};
    return {{b.minX(), y}, size};
}

NSRect NSButton::titleRect() const {
    auto b = bounds();
    auto image = imageRect();
    if (image.isEmpty() || _imagePosition == ImagePosition::imageOverlaps)
        return b;
    // An image that starts right of the left edge has the title before it. With bounds 100 wide
    // and an image 16 wide, the title gets 84 - 4 = 80; with the image on the left it starts at 20
    // and is again 80 wide.
    if (image.minX() > b.minX())
        return NSMakeRect(b.minX(), b.minY(), image.minX() - imageSpacing - b.minX(), b.height());
    return NSMakeRect(image.maxX() + imageSpacing, b.minY(), b.maxX() - image.maxX() - imageSpacing,
                      b.height());
}

void NSButton::drawImage(const NSImage& image, NSRect rect) {
    if (auto context = NSGraphicsContext::current()) {
        // shared_from_this requires an image owned by a shared_ptr.
        auto command = NSDrawingCommand::drawnImage(rect, image.shared_from_this());
        command.color = _contentTintColor;
        context->record(command);
    }
}

void NSButton::draw(NSRect) {
    if (_image && _imagePosition != ImagePosition::noImage)
        drawImage(*_image, imageRect());
    if (_imagePosition == ImagePosition::imageOnly || _title.empty())
        return;
    auto font = effectiveFont();
    auto rect = titleRect();
    // The title is shortened to its rectangle's width before drawing, losing its tail.
    NSStringDrawInRect(NSTruncatedString(_title, rect.width(), font, NSLineBreakMode::byTruncatingTail), rect,
                       {font, NSColor::textColor(), nullptr});
}

NSSize NSButton::intrinsicContentSize() const {
    auto font = effectiveFont();
    NSSize text =
        _imagePosition == ImagePosition::imageOnly ? NSSize{} : NSStringSize(_title, {font, {}, nullptr});
    NSSize image = _image && _imagePosition != ImagePosition::noImage ? _image->size() : NSSize{};
    // The gap counts only when both parts have width: a 50 wide title and a 16 wide image need 70,
    // the title alone 50.
    CGFloat spacing = text.width > 0 && image.width > 0 ? imageSpacing : 0;
    return {text.width + spacing + image.width, std::max(text.height, image.height)};
}
