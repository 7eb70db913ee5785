#pragma once

#include <AppKit/NSGeometry.h>
#include <Foundation/Date.h>

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

using NSAnimatableValue = std::variant<CGFloat, NSRect>;

// One property of one object on its way to a new value.
struct NSAnimationRecord {
    std::string key;
    NSAnimatableValue fromValue;
    NSAnimatableValue toValue;
    TimeInterval duration = 0;
    Date beginTime;
};

// The duration and completion of the animations started together. A change made through
// an object's animator() takes its new value at once, as the object's model; the
// animation that shows it runs for the context's duration on the clock and then ends,
// and a group's completion handler runs once all of its animations have ended. Main
// thread only.
class NSAnimationContext {
public:
    static constexpr TimeInterval defaultDuration = 0.25;

    // The innermost group, or the context outside every group.
    static NSAnimationContext& current();

    TimeInterval duration() const { return _duration; }
    void setDuration(TimeInterval duration) { _duration = duration; }
    void setCompletionHandler(std::function<void()> handler) { _completion = std::move(handler); }

    // Runs `changes` as one group; the handler runs when the group's animations have
    // ended (on the next turn of the main queue when it started none).
    static void runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                  std::function<void()> completionHandler = nullptr);
    static void beginGrouping();
    static void endGrouping();

    // For the setters of animatable properties: whether the change now being made on
    // `object` comes through its animator.
    static bool isAnimating(const void* object);
    // Starts the animation of the object's property from one value to the other, replacing
    // one of the same property that runs; `owner` keeps track of the object's life.
    static void animate(std::weak_ptr<const void> owner, const void* object, const std::string& key,
                        NSAnimatableValue from, NSAnimatableValue to);
    // Ends the property's running animation now: a plain change replaces it.
    static void cancel(const void* object, const std::string& key);
    // For a setter that has just changed the property: animates the change when it came
    // through the animator, else ends a running animation of the property.
    static void propertyChanged(std::weak_ptr<const void> owner, const void* object, const std::string& key,
                                NSAnimatableValue from, NSAnimatableValue to);
    static std::vector<NSAnimationRecord> runningAnimations(const void* object);

    // The animator's bracket around one change.
    static void beginProxy(const void* object);
    static void endProxy();

    NSAnimationContext() = default;
    // The animations of one group that have not ended yet.
    struct Group;

private:
    TimeInterval _duration = defaultDuration;
    std::function<void()> _completion;
    std::shared_ptr<Group> _group;
};

// The proxy through which a change animates: view->animator()->setAlphaValue(1).
template <class T> class NSAnimator {
public:
    explicit NSAnimator(T& object) : _object(object) { NSAnimationContext::beginProxy(&object); }
    ~NSAnimator() { NSAnimationContext::endProxy(); }
    NSAnimator(const NSAnimator&) = delete;
    NSAnimator& operator=(const NSAnimator&) = delete;

    T* operator->() const { return &_object; }

private:
    T& _object;
};
