#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSView.h>
#include <Foundation/Date.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The kit's animations of one view (NSView.animation): fading in and out, pulsating,
// the wobble that turns down an entry, and a text changed with a fade. Headless: each
// run is recorded on the view, and its end state (the view hidden after a fade out, the
// completion called) comes on the clock when the animation ends. Main thread.
class QXViewAnimation {
public:
    static constexpr TimeInterval fadeDuration = 0.25;
    static constexpr TimeInterval pulseInterval = 0.5;

    // One animation as it was run.
    struct Record {
        std::string name;
        double duration = 0;                    // seconds
        std::vector<CGFloat> horizontalOffsets; // key frames of a movement, in points from the view's place

        // Left and right a few times: the entry was not accepted.
        static Record wobble();
        friend bool operator==(const Record&, const Record&) = default;
    };

    explicit QXViewAnimation(const std::shared_ptr<NSView>& view) : _view(view) {}

    // Shows a hidden view from transparent to opaque.
    void showWithFadeIn(std::function<void()> completionHandler = nullptr);
    // Fades the view out; it is hidden when the fade ends.
    void hideWithFadeOut(std::function<void()> completionHandler = nullptr);
    // Fades the view out and in again and again until stopped; stopping leaves it opaque.
    void startPulsating();
    void stopPulsating();
    bool isPulsating() const;
    void wobble();
    // For a text field: fades the old text out in the first half, the new one in after.
    void setStringValueAnimated(std::string value, TimeInterval duration);

private:
    void record(Record record) const;
    std::weak_ptr<NSView> _view;
};

// The view's animations.
QXViewAnimation animation(NSView& view);
// The latest animations run on the view (up to 256), oldest first; none for a view no
// shared_ptr owns.
std::vector<QXViewAnimation::Record> recordedAnimations(const NSView& view);
