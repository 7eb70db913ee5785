#include <QXCoreUI/NSStatusItem+QXCoreUI.h>

#include <Foundation/MainThread.h>

#include <algorithm>
#include <memory>

namespace {

struct LengthAnimation {
    std::weak_ptr<const NSStatusItem> item;
    CGFloat width;
};

// Kept beside the items, which know nothing of the kit; a released item's entries go.
std::vector<LengthAnimation>& lengthAnimations() {
    static std::vector<LengthAnimation> animations;
    return animations;
}

} // namespace

void animate(NSStatusItem& item, CGFloat width) {
    platform::assertMainThread();
    // The item is already that long: nothing moves.
    if (item.length() == width)
        return;
    auto& animations = lengthAnimations();
    std::erase_if(animations, [](const LengthAnimation& run) { return run.item.expired(); });
    if (auto owned = item.weak_from_this().lock())
        animations.push_back({owned, width});
    item.setLength(width);
}

std::vector<CGFloat> recordedLengthAnimations(const NSStatusItem& item) {
    std::vector<CGFloat> widths;
    for (const auto& run : lengthAnimations())
        if (auto owner = run.item.lock(); owner && owner.get() == &item)
            widths.push_back(run.width);
    return widths;
}
