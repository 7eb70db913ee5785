/*
 * Builds a tracking area whose pointer state stays unknown unless the options say to assume it
 * inside.
 */
#include <AppKit/NSTrackingArea.h>

#include <AppKit/NSResponder.h>

NSTrackingArea::NSTrackingArea(NSRect rect, Options options, const std::shared_ptr<NSResponder>& owner,
                               UserInfo userInfo)
    : _rect(rect), _options(options), _owner(owner), _userInfo(std::move(userInfo)) {
    if (_options.contains(Options::assumeInside))
        _inside = true;
}
