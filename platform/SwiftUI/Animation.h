#pragma once

#include <string>
#include <type_traits>
#include <utility>

namespace SwiftUI {

// How a change is animated. Nothing moves on this system: an animation is only a
// description that views keep as an attribute.
struct Animation {
    std::string description;

    static Animation defaultAnimation() { return {"default"}; }
    static Animation spring(double response, double dampingFraction, double blendDuration);

    friend bool operator==(const Animation&, const Animation&) = default;
};

// Runs `body` at once; its changes are shown at the next rebuild like any other.
template <class F> decltype(auto) withAnimation(const Animation& animation, F&& body) {
    (void)animation;
    return std::forward<F>(body)();
}
template <class F> decltype(auto) withAnimation(F&& body) {
    return withAnimation(Animation::defaultAnimation(), std::forward<F>(body));
}

} // namespace SwiftUI
