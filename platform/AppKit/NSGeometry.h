#pragma once

using CGFloat = double;

struct NSPoint {
    CGFloat x = 0;
    CGFloat y = 0;
    friend bool operator==(const NSPoint&, const NSPoint&) = default;
};

struct NSSize {
    CGFloat width = 0;
    CGFloat height = 0;
    friend bool operator==(const NSSize&, const NSSize&) = default;
};

// A rectangle in a flipped-free coordinate system: the origin is the lower-left corner.
struct NSRect {
    NSPoint origin;
    NSSize size;

    CGFloat minX() const { return origin.x; }
    CGFloat minY() const { return origin.y; }
    CGFloat maxX() const { return origin.x + size.width; }
    CGFloat maxY() const { return origin.y + size.height; }
    CGFloat width() const { return size.width; }
    CGFloat height() const { return size.height; }
    friend bool operator==(const NSRect&, const NSRect&) = default;
};

inline NSRect NSMakeRect(CGFloat x, CGFloat y, CGFloat width, CGFloat height) {
    return NSRect{NSPoint{x, y}, NSSize{width, height}};
}
