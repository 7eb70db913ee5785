#include <QXCoreUI/NSColor+QXCoreUI.h>

#include <algorithm>

NSColor lighterColor(const NSColor& color, CGFloat fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    // The system's text colour is black in the light appearance; other catalogue colours
    // keep the components they were given.
    auto lighter = [fraction](CGFloat component) { return component + (1 - component) * fraction; };
    return NSColor::calibratedRGB(lighter(color.redComponent), lighter(color.greenComponent),
                                  lighter(color.blueComponent), color.alphaComponent);
}

NSColor darkerColor(const NSColor& color, CGFloat fraction) {
    fraction = std::clamp(fraction, 0.0, 1.0);
    auto darker = [fraction](CGFloat component) { return component * (1 - fraction); };
    return NSColor::calibratedRGB(darker(color.redComponent), darker(color.greenComponent),
                                  darker(color.blueComponent), color.alphaComponent);
}
