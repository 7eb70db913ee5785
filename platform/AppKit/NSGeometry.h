#pragma once

#include <QuartzCore/CAGeometry.h>

#include <cmath>

using NSPoint = CGPoint;
using NSSize = CGSize;
// A rectangle; in a view that is not flipped its origin is the lower-left corner.
using NSRect = CGRect;

inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return NSRect{NSPoint{x, y}, NSSize{width, height}};
}
inline constexpr NSRect NSZeroRect{};

inline bool NSIntersectsRect(const NSRect& a, const NSRect& b) {
    return a.intersects(b);
}
inline bool NSPointInRect(NSPoint point, const NSRect& rect) {
    return rect.contains(point);
}
inline NSRect NSInsetRect(const NSRect& rect, CGFloat dx, CGFloat dy) {
    return rect.insetBy(dx, dy);
}
// The smallest rectangle of whole points that holds `rect`; an empty rectangle stays
// empty (at the origin).
inline NSRect NSIntegralRect(const NSRect& rect) {
    if (rect.isEmpty())
        return {};
    CGFloat x0 = std::floor(rect.minX()), y0 = std::floor(rect.minY());
    return NSMakeRect(x0, y0, std::ceil(rect.maxX()) - x0, std::ceil(rect.maxY()) - y0);
}

// Distances from the edges of a rectangle inward.
struct NSEdgeInsets {
    CGFloat top = 0;
    CGFloat left = 0;
    CGFloat bottom = 0;
    CGFloat right = 0;
    friend bool operator==(const NSEdgeInsets&, const NSEdgeInsets&) = default;
};

// A size component that a view does not prescribe.
inline constexpr CGFloat NSViewNoIntrinsicMetric = -1;
