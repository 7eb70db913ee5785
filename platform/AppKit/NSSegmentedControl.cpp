#include <AppKit/NSSegmentedControl.h>

#include <algorithm>

void NSSegmentedControl::setSegmentCount(int count) {
    _labels.resize(static_cast<std::size_t>(std::max(count, 0)));
    _segments.resize(_labels.size());
    if (_selectedSegment >= segmentCount())
        _selectedSegment = -1;
}

std::string NSSegmentedControl::labelForSegment(int segment) const {
    if (segment < 0 || segment >= segmentCount())
        return {};
    return _labels[static_cast<std::size_t>(segment)];
}

void NSSegmentedControl::setLabel(std::string label, int segment) {
    if (segment >= 0 && segment < segmentCount())
        _labels[static_cast<std::size_t>(segment)] = std::move(label);
}

void NSSegmentedControl::setSelectedSegment(int segment) {
    if (segment >= -1 && segment < segmentCount())
        _selectedSegment = segment;
}

std::shared_ptr<NSImage> NSSegmentedControl::imageForSegment(int segment) const {
    if (segment < 0 || segment >= segmentCount())
        return nullptr;
    return _segments[static_cast<std::size_t>(segment)].image;
}

void NSSegmentedControl::setImage(std::shared_ptr<NSImage> image, int segment) {
    if (segment >= 0 && segment < segmentCount())
        _segments[static_cast<std::size_t>(segment)].image = std::move(image);
}

bool NSSegmentedControl::isEnabledForSegment(int segment) const {
    return segment >= 0 && segment < segmentCount() && _segments[static_cast<std::size_t>(segment)].enabled;
}

void NSSegmentedControl::setEnabled(bool enabled, int segment) {
    if (segment >= 0 && segment < segmentCount())
        _segments[static_cast<std::size_t>(segment)].enabled = enabled;
}
