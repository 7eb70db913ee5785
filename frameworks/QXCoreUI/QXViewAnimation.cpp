#include <QXCoreUI/QXViewAnimation.h>

#include <Foundation/MainThread.h>

#include <memory>

namespace {

struct RunAnimation {
    std::weak_ptr<const NSResponder> view;
    QXViewAnimation animation;
};

// Kept beside the views, which know nothing of animations; a released view's entries go.
std::vector<RunAnimation>& runAnimations() {
    static std::vector<RunAnimation> animations;
    return animations;
}

bool isView(const RunAnimation& entry, const NSView& view) {
    auto owner = entry.view.lock();
    return owner && owner.get() == static_cast<const NSResponder*>(&view);
}

} // namespace

QXViewAnimation QXViewAnimation::wobble() {
    return {"wobble", 0.4, {0, -8, 8, -6, 6, -3, 3, 0}};
}

void animation(NSView& view, const QXViewAnimation& animation) {
    platform::assertMainThread();
    auto& animations = runAnimations();
    std::erase_if(animations, [](const RunAnimation& entry) { return entry.view.expired(); });
    std::weak_ptr<const NSResponder> owner = view.weak_from_this();
    if (!owner.expired())
        animations.push_back({owner, animation});
}

std::vector<QXViewAnimation> recordedAnimations(const NSView& view) {
    platform::assertMainThread();
    std::vector<QXViewAnimation> result;
    for (const auto& entry : runAnimations())
        if (isView(entry, view))
            result.push_back(entry.animation);
    return result;
}
