/*
 * Measures and draws text as a row of runs, each with its own attributes or an attachment. Both
 * size and draw take a run's extent from runSize, so the drawn frames add up to the measured
 * width.
 */
#include <AppKit/NSAttributedString.h>

#include <AppKit/NSTextAttachment.h>

#include <algorithm>

NSAttributedString::NSAttributedString(std::string string, NSStringAttributes attributes) {
    // An empty string adds no run, so its size is zero whatever its font.
    if (!string.empty())
        _runs.push_back({std::move(string), std::move(attributes)});
}

NSAttributedString::NSAttributedString(const std::shared_ptr<NSTextAttachment>& attachment) {
    _runs.push_back({attachmentCharacter, NSStringAttributes{std::nullopt, std::nullopt, attachment}});
}

std::string NSAttributedString::string() const {
    std::string text;
    for (const auto& run : _runs)
        text += run.string;
    return text;
}

std::size_t NSAttributedString::length() const {
    std::size_t clusters = 0;
    // Counted run by run, so a cluster split between two runs counts in both.
    for (const auto& run : _runs)
        clusters += NSGraphemeClusterCount(run.string);
    return clusters;
}

void NSAttributedString::append(const NSAttributedString& other) {
    _runs.insert(_runs.end(), other._runs.begin(), other._runs.end());
}

namespace {

NSSize runSize(const NSAttributedString::Run& run) {
    if (run.attributes.attachment) {
        auto& cell = run.attributes.attachment->attachmentCell();
        // An attachment without a cell takes no room.
        return cell ? cell->cellSize() : NSSize{};
    }
    return NSStringSize(run.string, run.attributes);
}

} // namespace

NSSize NSAttributedString::size() const {
    NSSize size;
    for (const auto& run : _runs) {
        auto s = runSize(run);
        size.width += s.width;
        // Runs of 10 by 12 and 20 by 16 measure 30 by 16.
        size.height = std::max(size.height, s.height);
    }
    return size;
}

void NSAttributedString::draw(NSRect rect) const {
    CGFloat x = rect.minX();
    for (const auto& run : _runs) {
        auto s = runSize(run);
        // Frames share one minY whatever their heights; the rectangle's own width and height limit
        // nothing here.
        NSRect frame{{x, rect.minY()}, s};
        if (run.attributes.attachment) {
            if (auto& cell = run.attributes.attachment->attachmentCell())
                cell->draw(frame, nullptr);
        } else {
            NSStringDrawInRect(run.string, frame, run.attributes);
        }
        x += s.width;
    }
}
