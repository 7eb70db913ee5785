#include <AppKit/NSSegmentedControl.h>

#include <algorithm>

void NSSegmentedControl::setSegmentCount(int count) {
    _labels.resize(static_cast<std::size_t>(std::max(count, 0)));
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
