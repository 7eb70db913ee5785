#pragma once

// Geometry of layers, in points. AppKit's NSPoint, NSSize and NSRect are these types.
using CGFloat = double;

struct CGPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    friend bool operator==(const CGPoint&, const CGPoint&) = default;
};

struct CGSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const CGSize&, const CGSize&) = default;
};

// A rectangle whose origin is its corner with the smallest coordinates.
struct CGRect {
    CGPoint origin;
    CGSize size;

    CGFloat minX() const { return origin.x; }
    CGFloat minY() const { return origin.y; }
    CGFloat midX() const { return origin.x + size.width / 2; }
    CGFloat midY() const { return origin.y + size.height / 2; }
    CGFloat maxX() const { return origin.x + size.width; }
    CGFloat maxY() const { return origin.y + size.height; }
    CGFloat width() const { return size.width; }
    CGFloat height() const { return size.height; }
    bool isEmpty() const { return !(size.width > 0) || !(size.height > 0); }
    bool contains(CGPoint point) const {
        return point.x >= minX() && point.x < maxX() && point.y >= minY() && point.y < maxY();
    }
    // Whether the two share an area; rectangles that only touch do not.
    bool intersects(const CGRect& other) const {
        return !isEmpty() && !other.isEmpty() && minX() < other.maxX() && other.minX() < maxX() &&
               minY() < other.maxY() && other.minY() < maxY();
    }
    // The shared area; an empty rectangle at the origin when there is none.
    CGRect intersection(const CGRect& other) const;
    CGRect insetBy(CGFloat dx, CGFloat dy) const {
        return {{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
    }
    CGRect offsetBy(CGFloat dx, CGFloat dy) const { return {{origin.x + dx, origin.y + dy}, size}; }
    friend bool operator==(const CGRect&, const CGRect&) = default;
};

inline CGRect CGRect::intersection(const CGRect& other) const {
    if (!intersects(other))
        return {};
    CGFloat x0 = minX() > other.minX() ? minX() : other.minX();
    CGFloat y0 = minY() > other.minY() ? minY() : other.minY();
    CGFloat x1 = maxX() < other.maxX() ? maxX() : other.maxX();
    CGFloat y1 = maxY() < other.maxY() ? maxY() : other.maxY();
    return {{x0, y0}, {x1 - x0, y1 - y0}};
}

inline CGRect CGRectMake(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return CGRect{CGPoint{x, y}, CGSize{width, height}};
}
