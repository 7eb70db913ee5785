#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSGraphicsContext.h>

#include <memory>
#include <vector>

// A path of straight segments (rectangles and polygons), a rectangle with rounded corners
// or an oval, filled, stroked or used as the clip in the current graphics context. Rounded
// rectangles and ovals are recorded as such, with their radii.
class NSBezierPath {
public:
    struct Element {
        enum class Type { moveTo, lineTo, closePath };
        Type type = Type::moveTo;
        NSPoint point; // unused for closePath
        friend bool operator==(const Element&, const Element&) = default;
    };

    static std::shared_ptr<NSBezierPath> bezierPath() { return std::make_shared<NSBezierPath>(); }
    static std::shared_ptr<NSBezierPath> bezierPathWithRect(NSRect rect);
    static std::shared_ptr<NSBezierPath> bezierPathWithRoundedRect(NSRect rect, CGFloat xRadius,
                                                                   CGFloat yRadius);
    static std::shared_ptr<NSBezierPath> bezierPathWithOvalInRect(NSRect rect);

    void moveToPoint(NSPoint point);
    void lineToPoint(NSPoint point);
    void closePath();
    // The same outline run the other way round: each subpath starts at its last point.
    std::shared_ptr<NSBezierPath> bezierPathByReversingPath() const;

    void fill() const;
    void stroke() const;
    // Intersects the current clip with the path.
    void addClip() const;

    const std::vector<Element>& elements() const { return _elements; }
    // Move-to and line-to points in order.
    std::vector<NSPoint> points() const;
    NSRect bounds() const;
    CGFloat lineWidth() const { return _lineWidth; }
    void setLineWidth(CGFloat width) { _lineWidth = width; }
    CGFloat xRadius() const { return _xRadius; }
    CGFloat yRadius() const { return _yRadius; }
    bool isOval() const { return _oval; }

private:
    NSDrawingCommand command(NSDrawingCommand::Kind kind) const;

    std::vector<Element> _elements;
    CGFloat _lineWidth = 1;
    // A rounded rectangle or an oval keeps its rectangle (its only subpath) and radii.
    bool _rounded = false;
    bool _oval = false;
    NSRect _shapeRect;
    CGFloat _xRadius = 0;
    CGFloat _yRadius = 0;
};
