/*
 * Stores a row of segments in two parallel vectors, one for labels and one for images and enabled
 * flags. setSegmentCount() resizes both together, and the index checks rely on that, because
 * segmentCount() reads the labels alone. Out-of-range indexes are harmless: getters answer with an
 * empty value and setters do nothing. The two factories share makeControl() and then fill in their
 * labels or images.
 */
#include <AppKit/NSSegmentedControl.h>

#include <algorithm>

// A negative count is taken as 0. Shrinking drops the segments at the end and growing adds enabled
// ones without an image. With segment 3 selected, a count of 3 leaves indexes 0 to 2, so the
// selection becomes -1.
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
    // Accepting -1 lets a caller clear the selection; the action is not sent from here.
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
    // The range test must come first, as it guards the vector access; an index out of range reads
    // as disabled.
    return segment >= 0 && segment < segmentCount() && _segments[static_cast<std::size_t>(segment)].enabled;
}

void NSSegmentedControl::setEnabled(bool enabled, int segment) {
    if (segment >= 0 && segment < segmentCount())
        _segments[static_cast<std::size_t>(segment)].enabled = enabled;
}

namespace {

// Builds what both factories have in common. The count is set before they add labels or images,
// because setLabel() and setImage() ignore a segment that does not exist yet.
std::shared_ptr<NSSegmentedControl> makeControl(int count, NSSegmentedControl::SwitchTracking trackingMode,
                                                const std::shared_ptr<NSObject>& target, Selector action) {
    auto control = std::make_shared<NSSegmentedControl>();
    control->setSegmentCount(count);
    control->setTrackingMode(trackingMode);
    control->setTarget(target);
    control->setAction(std::move(action));
    // One plain view per segment, in segment order, stands for it in the view tree.
    for (int i = 0; i < count; ++i)
        control->addSubview(std::make_shared<NSView>());
    return control;
}

} // namespace

std::shared_ptr<NSSegmentedControl>
NSSegmentedControl::withImages(const std::vector<std::shared_ptr<NSImage>>& images,
                               SwitchTracking trackingMode, const std::shared_ptr<NSObject>& target,
                               Selector action) {
    auto control = makeControl(static_cast<int>(images.size()), trackingMode, target, std::move(action));
    for (std::size_t i = 0; i < images.size(); ++i)
        control->setImage(images[i], static_cast<int>(i));
    return control;
}

std::shared_ptr<NSSegmentedControl> NSSegmentedControl::withLabels(const std::vector<std::string>& labels,
                                                                   SwitchTracking trackingMode,
                                                                   const std::shared_ptr<NSObject>& target,
                                                                   Selector action) {
    auto control = makeControl(static_cast<int>(labels.size()), trackingMode, target, std::move(action));
    for (std::size_t i = 0; i < labels.size(); ++i)
        control->setLabel(labels[i], static_cast<int>(i));
    return control;
}
