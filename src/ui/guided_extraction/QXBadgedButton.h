#pragma once

#include <AppKit/NSButton.h>
#include <AppKit/NSCell.h>
#include <AppKit/NSStringDrawing.h>
#include <AppKit/NSTrackingArea.h>

#include <memory>
#include <optional>
#include <string>

// The size of a red count badge: a circle for one digit, a capsule for more.
NSSize QXBadgeSize(long badge, const NSStringAttributes& attributes);
// White monospaced digits of size 9.
NSStringAttributes QXBadgeAttributes();

// The cell of a badged button: moves the image left so that it stands clear of the badge.
class QXBadgedButtonCell : public NSCell {
public:
    QXBadgedButtonCell() = default;
    explicit QXBadgedButtonCell(std::string textCell) : NSCell(std::move(textCell)) {}
    explicit QXBadgedButtonCell(std::shared_ptr<NSImage> imageCell) : NSCell(std::move(imageCell)) {}

    long badge = 0;
    NSStringAttributes badgeAttributes = QXBadgeAttributes();

    // `platformRect` is where the button would put the image without a badge.
    NSRect imageRect(NSRect bounds, NSRect platformRect) const;

    const std::string& title() const { return stringValue(); }
    std::string accessibilityTitle() const;
    std::string accessibilityLabel() const;
    void setAccessibilityTitle(std::string title) { _accessibilityTitle = std::move(title); }
    void setAccessibilityLabel(std::string label) { _accessibilityLabel = std::move(label); }

private:
    std::string _accessibilityTitle;
    std::string _accessibilityLabel;
};

// A toolbar image button with a red count badge at its right edge, its title as hover
// tooltip, and its image taken from a symbol name.
class QXBadgedButton : public NSButton {
public:
    // Covers the button and draws the badge; not seen by assistive technologies.
    class _BadgeView : public NSView {
    public:
        _BadgeView() { setAccessibilityElement(false); }
        long badge = 0;
        NSStringAttributes badgeAttributes = QXBadgeAttributes();

        bool isFlipped() const override { return true; }
        bool isAccessibilityElement() const override { return false; }
        NSRect badgeRect(NSRect bounds) const;
        void draw(NSRect dirtyRect) override;
    };

    QXBadgedButton();

    std::shared_ptr<NSTrackingArea> _trackingArea;

    long badge() const { return _badge; }
    void setBadge(long badge);
    const std::optional<std::string>& symbolName() const { return _symbolName; }
    void setSymbolName(std::optional<std::string> name);

    // The cell shows the same title and image as the button.
    void setTitle(std::string title);
    void setImage(std::shared_ptr<NSImage> image);
    const std::shared_ptr<QXBadgedButtonCell>& cell() const { return _cell; }
    const std::shared_ptr<_BadgeView>& badgeView() const { return _badgeView; }

    void awakeFromNib() override;
    void setFrameSize(NSSize size) override;
    void mouseEntered(const NSEvent& event) override;
    void mouseExited(const NSEvent& event) override;

    std::optional<std::string> accessibilityTitle() const override;
    std::string accessibilityLabel() const override;
    void setAccessibilityTitle(const std::string& title);

protected:
    NSRect imageRect() const override;

private:
    void installTrackingArea();

    long _badge = 0;
    std::optional<std::string> _symbolName;
    std::shared_ptr<_BadgeView> _badgeView = std::make_shared<_BadgeView>();
    std::shared_ptr<QXBadgedButtonCell> _cell = std::make_shared<QXBadgedButtonCell>();
};
