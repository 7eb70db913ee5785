#include <QXCoreUI/NSColor+QXCoreUI.h>

#include <algorithm>

namespace {

// The system's text colour is black in the light appearance; other catalogue colours
// keep the components they were given.
NSColor blended(const NSColor& color, CGFloat target, CGFloat fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    auto blend = [&](CGFloat component) { return component + (target - component) * fraction; };
    return NSColor::calibratedRGB(blend(color.redComponent), blend(color.greenComponent),
                                  blend(color.blueComponent), color.alphaComponent);
}

} // namespace

NSColor lighterColor(const NSColor& color, CGFloat fraction) {
    return blended(color, 1, fraction);
}

NSColor darkerColor(const NSColor& color, CGFloat fraction) {
    return blended(color, 0, fraction);
}
