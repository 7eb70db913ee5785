#pragma once

#include <AppKit/NSControl.h>

#include <memory>

#include <string>
#include <vector>

// A row of segments with labels. In the select-one mode a click selects exactly the
// clicked segment; -1 means none is selected.
class NSImage;

class NSSegmentedControl : public NSControl {
public:
    enum class SwitchTracking : int { selectOne = 0, selectAny = 1, momentary = 2 };

    // A control with a segment per image or label, sending `action` to `target`; each
    // segment is also a subview, which assistive technologies read on its own.
    static std::shared_ptr<NSSegmentedControl> withImages(const std::vector<std::shared_ptr<NSImage>>& images,
                                                          SwitchTracking trackingMode,
                                                          const std::shared_ptr<NSObject>& target,
                                                          Selector action);
    static std::shared_ptr<NSSegmentedControl> withLabels(const std::vector<std::string>& labels,
                                                          SwitchTracking trackingMode,
                                                          const std::shared_ptr<NSObject>& target,
                                                          Selector action);

    int segmentCount() const { return static_cast<int>(_labels.size()); }
    // New segments have empty labels; a selection beyond the last segment is cleared.
    void setSegmentCount(int count);
    std::string labelForSegment(int segment) const;
    void setLabel(std::string label, int segment);

    int selectedSegment() const { return _selectedSegment; }
    // An index outside -1 ..< segmentCount() is ignored.
    void setSelectedSegment(int segment);

    // Each segment's image and whether it can be clicked; a segment out of range has none.
    std::shared_ptr<NSImage> imageForSegment(int segment) const;
    void setImage(std::shared_ptr<NSImage> image, int segment);
    bool isEnabledForSegment(int segment) const;
    void setEnabled(bool enabled, int segment);
    using NSControl::setEnabled;

    SwitchTracking trackingMode() const { return _trackingMode; }
    void setTrackingMode(SwitchTracking mode) { _trackingMode = mode; }

private:
    struct Segment {
        std::shared_ptr<NSImage> image;
        bool enabled = true;
    };
    std::vector<std::string> _labels;
    std::vector<Segment> _segments;
    int _selectedSegment = -1;
    SwitchTracking _trackingMode = SwitchTracking::selectOne;
};
