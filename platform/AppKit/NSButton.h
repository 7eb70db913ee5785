#pragma once

#include <AppKit/NSControl.h>

#include <memory>
#include <optional>
#include <string>

class NSImage;

// A button's state: its title, image and where the image stands, its key equivalent
// ("\r" for Return, "\033" for Escape), its on/off state and whether it does something
// that cannot be undone. A click (mouse-down, then mouse-up inside) sends its action.
class NSButton : public NSControl {
public:
    enum class ImagePosition : int {
        noImage = 0,
        imageOnly = 1,
        imageLeft = 2,
        imageRight = 3,
        imageBelow = 4,
        imageAbove = 5,
        imageOverlaps = 6,
        imageLeading = 7,
        imageTrailing = 8,
    };
    enum class ButtonType : int {
        momentaryLight = 0,
        pushOnPushOff = 1,
        toggle = 2,
        switchButton = 3,
        radio = 4,
        momentaryChange = 5,
        onOff = 6,
        momentaryPushIn = 7
    };
    enum class StateValue : int { mixed = -1, off = 0, on = 1 };

    NSButton() = default;
    explicit NSButton(std::string title) : _title(std::move(title)) {}

    const std::string& title() const { return _title; }
    void setTitle(std::string title);
    const std::shared_ptr<NSImage>& image() const { return _image; }
    void setImage(std::shared_ptr<NSImage> image);
    ImagePosition imagePosition() const { return _imagePosition; }
    void setImagePosition(ImagePosition position) { _imagePosition = position; }
    const std::optional<NSColor>& contentTintColor() const { return _contentTintColor; }
    void setContentTintColor(std::optional<NSColor> color) { _contentTintColor = std::move(color); }
    bool isBordered() const { return _bordered; }
    void setBordered(bool bordered) { _bordered = bordered; }
    ButtonType buttonType() const { return _buttonType; }
    void setButtonType(ButtonType type) { _buttonType = type; }
    StateValue state() const { return _state; }
    void setState(StateValue state) { _state = state; }
    const std::string& keyEquivalent() const { return _keyEquivalent; }
    void setKeyEquivalent(std::string key) { _keyEquivalent = std::move(key); }
    bool hasDestructiveAction() const { return _hasDestructiveAction; }
    void setHasDestructiveAction(bool destructive) { _hasDestructiveAction = destructive; }
    const std::string& toolTip() const { return _toolTip; }
    void setToolTip(std::string toolTip) { _toolTip = std::move(toolTip); }

    // The person's click: a switch or toggle flips its state, then the action, when the
    // button is enabled.
    virtual void performClick(const std::shared_ptr<void>& sender = nullptr);

    void mouseDown(const NSEvent& event) override;
    void mouseUp(const NSEvent& event) override;
    void draw(NSRect dirtyRect) override;
    NSSize intrinsicContentSize() const override;

protected:
    // Where the image lies in the bounds; the title takes the rest.
    virtual NSRect imageRect() const;
    NSRect titleRect() const;
    // Draws the image; a subclass may draw it its own way.
    virtual void drawImage(const NSImage& image, NSRect rect);

private:
    std::string _title;
    std::shared_ptr<NSImage> _image;
    ImagePosition _imagePosition = ImagePosition::imageLeft;
    std::optional<NSColor> _contentTintColor;
    bool _bordered = true;
    ButtonType _buttonType = ButtonType::momentaryPushIn;
    StateValue _state = StateValue::off;
    std::string _keyEquivalent;
    bool _hasDestructiveAction = false;
    std::string _toolTip;
    bool _tracking = false;
};
