#pragma once

#include <AppKit/NSControl.h>

#include <string>
#include <vector>

// A row of segments with labels. In the select-one mode a click selects exactly the
// clicked segment; -1 means none is selected.
class NSSegmentedControl : public NSControl {
public:
    enum class SwitchTracking : int { selectOne = 0, selectAny = 1, momentary = 2 };

    int segmentCount() const { return static_cast<int>(_labels.size()); }
    // New segments have empty labels; a selection beyond the last segment is cleared.
    void setSegmentCount(int count);
    std::string labelForSegment(int segment) const;
    void setLabel(std::string label, int segment);

    int selectedSegment() const { return _selectedSegment; }
    // An index outside -1 ..< segmentCount() is ignored.
    void setSelectedSegment(int segment);

    SwitchTracking trackingMode() const { return _trackingMode; }
    void setTrackingMode(SwitchTracking mode) { _trackingMode = mode; }

private:
    std::vector<std::string> _labels;
    int _selectedSegment = -1;
    SwitchTracking _trackingMode = SwitchTracking::selectOne;
};
