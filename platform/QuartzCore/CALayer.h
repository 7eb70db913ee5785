#pragma once

#include <QuartzCore/CAGeometry.h>
#include <QuartzCore/CGColor.h>

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The corners a layer rounds, by the edges that meet there.
struct CACornerMask {
    unsigned rawValue = 0;

    static constexpr unsigned layerMinXMinYCorner = 1;
    static constexpr unsigned layerMaxXMinYCorner = 2;
    static constexpr unsigned layerMinXMaxYCorner = 4;
    static constexpr unsigned layerMaxXMaxYCorner = 8;
    static constexpr CACornerMask all() { return {15}; }

    constexpr bool contains(unsigned corners) const { return (rawValue & corners) == corners; }
    friend constexpr CACornerMask operator|(CACornerMask a, CACornerMask b) {
        return {a.rawValue | b.rawValue};
    }
    friend bool operator==(const CACornerMask&, const CACornerMask&) = default;
};

// A rectangle of content in a tree of layers: a colour, an image, rounded corners, its
// place among its siblings (zPosition, larger lies above). Headless: it holds its state;
// a view that draws records its layers in its display list.
class CALayer : public std::enable_shared_from_this<CALayer> {
public:
    using ContentsGravity = std::string;
    static inline const ContentsGravity gravityResize{"resize"};
    static inline const ContentsGravity gravityResizeAspect{"resizeAspect"};
    static inline const ContentsGravity gravityResizeAspectFill{"resizeAspectFill"};
    static inline const ContentsGravity gravityCenter{"center"};

    static std::shared_ptr<CALayer> layer() { return std::make_shared<CALayer>(); }

    // Geometry: the bounds in its own coordinates, its position (the middle of the
    // bounds) in the superlayer's; the frame follows from both.
    CGRect bounds() const { return _bounds; }
    void setBounds(CGRect bounds) { _bounds = bounds; }
    CGPoint position() const { return _position; }
    void setPosition(CGPoint position) { _position = position; }
    CGRect frame() const;
    void setFrame(CGRect frame);

    // The content: an image (an NSImage) or nothing.
    const std::any& contents() const { return _contents; }
    void setContents(std::any contents) { _contents = std::move(contents); }
    template <class T> std::shared_ptr<T> contentsAs() const {
        auto* image = std::any_cast<std::shared_ptr<T>>(&_contents);
        return image ? *image : nullptr;
    }
    const ContentsGravity& contentsGravity() const { return _contentsGravity; }
    void setContentsGravity(ContentsGravity gravity) { _contentsGravity = std::move(gravity); }

    const std::optional<CGColor>& backgroundColor() const { return _backgroundColor; }
    void setBackgroundColor(std::optional<CGColor> color) { _backgroundColor = std::move(color); }
    const std::optional<CGColor>& borderColor() const { return _borderColor; }
    void setBorderColor(std::optional<CGColor> color) { _borderColor = std::move(color); }
    CGFloat borderWidth() const { return _borderWidth; }
    void setBorderWidth(CGFloat width) { _borderWidth = width; }

    CGFloat cornerRadius() const { return _cornerRadius; }
    void setCornerRadius(CGFloat radius) { _cornerRadius = radius; }
    CACornerMask maskedCorners() const { return _maskedCorners; }
    void setMaskedCorners(CACornerMask corners) { _maskedCorners = corners; }
    bool masksToBounds() const { return _masksToBounds; }
    void setMasksToBounds(bool masks) { _masksToBounds = masks; }

    CGFloat zPosition() const { return _zPosition; }
    void setZPosition(CGFloat z) { _zPosition = z; }
    float opacity() const { return _opacity; }
    void setOpacity(float opacity) { _opacity = opacity; }
    bool isHidden() const { return _hidden; }
    void setHidden(bool hidden) { _hidden = hidden; }

    const std::vector<std::shared_ptr<CALayer>>& sublayers() const { return _sublayers; }
    std::shared_ptr<CALayer> superlayer() const { return _superlayer.lock(); }
    void addSublayer(const std::shared_ptr<CALayer>& layer);
    void removeFromSuperlayer();
    // The sublayers ordered back to front: by zPosition, equal ones in the order added.
    std::vector<std::shared_ptr<CALayer>> sublayersInDrawingOrder() const;

    bool needsDisplay() const { return _needsDisplay; }
    void setNeedsDisplay() { _needsDisplay = true; }
    void display() { _needsDisplay = false; }

private:
    CGRect _bounds;
    CGPoint _position;
    std::any _contents;
    ContentsGravity _contentsGravity = gravityResize;
    std::optional<CGColor> _backgroundColor;
    std::optional<CGColor> _borderColor;
    CGFloat _borderWidth = 0;
    CGFloat _cornerRadius = 0;
    CACornerMask _maskedCorners = CACornerMask::all();
    bool _masksToBounds = false;
    CGFloat _zPosition = 0;
    float _opacity = 1;
    bool _hidden = false;
    bool _needsDisplay = false;
    std::vector<std::shared_ptr<CALayer>> _sublayers;
    std::weak_ptr<CALayer> _superlayer;
};
