#pragma once

#include <AppKit/NSGeometry.h>
#include <AppKit/NSView.h>

#include <string>
#include <vector>

// A short movement of a view around its place, such as the shake that turns down an
// entry. Headless: running one records it on the view; nothing moves.
struct QXViewAnimation {
    std::string name;
    double duration = 0;                    // seconds
    std::vector<CGFloat> horizontalOffsets; // key frames, in points from the view's place

    // Left and right a few times, fading out: the entry was not accepted.
    static QXViewAnimation wobble();

    friend bool operator==(const QXViewAnimation&, const QXViewAnimation&) = default;
};

// Runs the animation on the view. Main thread.
void animation(NSView& view, const QXViewAnimation& animation);
// The animations run on the view, oldest first; none for a view no shared_ptr owns.
std::vector<QXViewAnimation> recordedAnimations(const NSView& view);
