/*
 * Keeps the list of running property animations and ties each to the group that was innermost when
 * it began. A setter reports its change through propertyChanged: when the object is on top of the
 * proxy stack a timed record starts, otherwise a running one ends. Records leave the list through
 * finish, which lowers the group's pending count, and a closed group with nothing pending runs its
 * handler. The lists are unlocked statics, so the order of calls on the main thread is what keeps
 * them consistent.
 */
#include <AppKit/NSAnimationContext.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>

#include <algorithm>

// Shared by the context, its running animations and queued blocks, so it outlives the context that
// endGrouping pops.
struct NSAnimationContext::Group {
    std::function<void()> completion;
    int pending = 0;
    bool closed = false;

    void finishIfDone() {
        // The closed flag matters because the count can touch zero while changes are still being
        // made: replacing the group's only animation takes pending from 1 to 0 and back to 1.
        if (!closed || pending > 0 || !completion)
            return;
        // The handler is taken out before it is called, so a second queued check finds none and it
        // runs at most once.
        auto handler = std::move(completion);
        completion = nullptr;
        handler();
    }
};

namespace {

struct Running {
    std::weak_ptr<const void> owner;
    // Only compared as an address; whether the object still lives is read from the owner.
    const void* object = nullptr;
    NSAnimationRecord record;
    std::shared_ptr<NSAnimationContext::Group> group;
    std::shared_ptr<Timer> timer;
};

std::vector<std::shared_ptr<Running>>& running() {
    static std::vector<std::shared_ptr<Running>> animations;
    return animations;
}

std::vector<NSAnimationContext>& groups() {
    static std::vector<NSAnimationContext> stack;
    return stack;
}

std::vector<const void*>& proxies() {
    static std::vector<const void*> stack;
    return stack;
}

// A group completed by a plain change finishes on the next turn, not inside the setter.
void finish(const std::shared_ptr<Running>& animation, bool later) {
    auto& all = running();
    // An animation no longer listed has already ended, so the pending count drops only once for
    // each.
    auto it = std::find(all.begin(), all.end(), animation);
    if (it == all.end())
        return;
    // The parameter must not refer to an element of this list, since erasing would change it; both
    // callers hold their own pointer.
    all.erase(it);
    if (animation->timer)
        animation->timer->invalidate();
    if (auto group = animation->group) {
        --group->pending;
        if (later)
            DispatchQueue::main().async([group] { group->finishIfDone(); });
        else
            group->finishIfDone();
    }
}

} // namespace

NSAnimationContext& NSAnimationContext::current() {
    static NSAnimationContext outside;
    return groups().empty() ? outside : groups().back();
}

void NSAnimationContext::beginGrouping() {
    platform::assertMainThread();
    NSAnimationContext context;
    // A nested group starts with the enclosing duration, and changing it there leaves the outer
    // one as it was.
    context._duration = current()._duration;
    context._group = std::make_shared<Group>();
    groups().push_back(std::move(context));
}

void NSAnimationContext::endGrouping() {
    platform::assertMainThread();
    if (groups().empty())
        return;
    auto context = std::move(groups().back());
    groups().pop_back();
    auto group = context._group;
    // The handler moves into the group here, so a handler set at any time before the end of the
    // group counts.
    group->completion = std::move(context._completion);
    group->closed = true;
    if (group->pending == 0 && group->completion)
        DispatchQueue::main().async([group] { group->finishIfDone(); });
}

void NSAnimationContext::runAnimationGroup(const std::function<void(NSAnimationContext&)>& changes,
                                           std::function<void()> completionHandler) {
    beginGrouping();
    current().setCompletionHandler(std::move(completionHandler));
    if (changes)
        changes(current());
    endGrouping();
}

bool NSAnimationContext::isAnimating(const void* object) {
    // Only the innermost proxy counts, so another object changed from within an animated setter is
    // not animated itself.
    return !proxies().empty() && proxies().back() == object;
}

void NSAnimationContext::beginProxy(const void* object) {
    platform::assertMainThread();
    proxies().push_back(object);
}

void NSAnimationContext::endProxy() {
    if (!proxies().empty())
        proxies().pop_back();
}

void NSAnimationContext::animate(std::weak_ptr<const void> owner, const void* object, const std::string& key,
                                 NSAnimatableValue from, NSAnimatableValue to) {
    platform::assertMainThread();
    // The old animation ends before the duration is checked, so a change with duration 0 still
    // replaces it.
    cancel(object, key);
    auto& context = current();
    if (context._duration <= 0)
        return;
    auto animation = std::make_shared<Running>();
    animation->owner = std::move(owner);
    animation->object = object;
    animation->record = {key, from, to, context._duration, Date::now()};
    animation->group = context._group;
    if (animation->group)
        ++animation->group->pending;
    // The record owns the timer and the timer holds this callback; a strong pointer here would
    // keep the record alive in a cycle.
    std::weak_ptr<Running> weak = animation;
    animation->timer = Timer::make(Date::now() + context._duration, 0, false, [weak](Timer&) {
        if (auto ended = weak.lock())
            finish(ended, false);
    });
    running().push_back(animation);
    // Animations run on in every mode, as the screen goes on showing them.
    NSRunLoop::main().addTimer(animation->timer, NSRunLoop::Mode::common);
}

void NSAnimationContext::cancel(const void* object, const std::string& key) {
    auto& all = running();
    // Walks a copy, because finish erases from the list.
    for (auto& animation : std::vector(all))
        if (animation->object == object && animation->record.key == key)
            finish(animation, true);
}

void NSAnimationContext::propertyChanged(std::weak_ptr<const void> owner, const void* object,
                                         const std::string& key, NSAnimatableValue from,
                                         NSAnimatableValue to) {
    if (isAnimating(object))
        animate(std::move(owner), object, key, from, to);
    else
        cancel(object, key);
}

std::vector<NSAnimationRecord> NSAnimationContext::runningAnimations(const void* object) {
    std::vector<NSAnimationRecord> records;
    // A record whose owner has gone stays listed until its timer fires, so it is filtered out
    // here.
    for (const auto& animation : running())
        if (animation->object == object && !animation->owner.expired())
            records.push_back(animation->record);
    return records;
}
