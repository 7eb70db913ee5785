#pragma once

#include <AppKit/NSGeometry.h>

#include <memory>
#include <vector>

// A path of straight segments (rectangles and polygons), filled, stroked or used as the
// clip in the current graphics context.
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

private:
    std::vector<Element> _elements;
    CGFloat _lineWidth = 1;
};
