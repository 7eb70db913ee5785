/*
 * Runs fades through AppKit's animation groups and keeps the bookkeeping in process-wide lists:
 * past runs, running pulse timers and text changes under way. A QXViewAnimation holds its view
 * weakly, so the public calls lock it first and do nothing, completion handler included, once the
 * view is gone. The fades pass through fade(), whose completion applies the end state. The lists
 * hold weak references too, and entries of released views are swept out by later calls, not at the
 * moment of release.
 */
#include <QXCoreUI/QXViewAnimation.h>

#include <AppKit/NSAnimationContext.h>
#include <AppKit/NSTextField.h>
#include <Foundation/MainThread.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>

#include <algorithm>
#include <memory>

namespace {

constexpr long maximumRecordsPerView = 256;

struct RunAnimation {
    std::weak_ptr<const NSResponder> view;
    QXViewAnimation::Record record;
};

// The timer is kept so that stopPulsating() can invalidate it.
struct Pulse {
    std::weak_ptr<const NSResponder> view;
    std::shared_ptr<Timer> timer;
};

// Kept beside the views, which know nothing of the kit; a released view's entries go.
std::vector<RunAnimation>& runAnimations() {
    static std::vector<RunAnimation> animations;
    return animations;
}

std::vector<Pulse>& pulses() {
    static std::vector<Pulse> running;
    return running;
}

// A text field whose text is changing: the opacity it fades back to, and how many changes
// are under way (a change that starts during another fades back to the same opacity).
struct TextChange {
    std::weak_ptr<const NSResponder> view;
    CGFloat restingAlpha;
    int pending;
};

std::vector<TextChange>& textChanges() {
    static std::vector<TextChange> changes;
    return changes;
}

// Locking first matters: a released view's address may be reused by a new one, and an expired
// entry must not match it. The view is compared as an NSResponder because that is the type the
// lists store.
bool isView(const std::weak_ptr<const NSResponder>& entry, const NSView& view) {
    auto owner = entry.lock();
    return owner && owner.get() == static_cast<const NSResponder*>(&view);
}

void fade(NSView& view, CGFloat alpha, TimeInterval duration, std::function<void()> completion) {
    NSAnimationContext::runAnimationGroup(
        [&](NSAnimationContext& context) {
            context.setDuration(duration);
            view.animator()->setAlphaValue(alpha);
        },
        std::move(completion));
}

} // namespace

// The swings shrink from 8 to 6 to 3 points, and the first and last offsets are 0, so the movement
// ends where it began.
QXViewAnimation::Record QXViewAnimation::Record::wobble() {
    return {"wobble", 0.4, {0, -8, 8, -6, 6, -3, 3, 0}};
}

void QXViewAnimation::record(Record entry) const {
    platform::assertMainThread();
    auto& animations = runAnimations();
    std::erase_if(animations, [](const RunAnimation& run) { return run.view.expired(); });
    auto view = _view.lock();
    if (!view)
        return;
    animations.push_back({view, std::move(entry)});
    // A view that animates all its life (a statistics line) keeps only its latest runs.
    auto isThisView = [&](const RunAnimation& run) { return isView(run.view, *view); };
    // Runs are appended in order, so the first match is this view's oldest: the 257th run drops
    // the first and leaves 256.
    if (std::count_if(animations.begin(), animations.end(), isThisView) > maximumRecordsPerView)
        animations.erase(std::find_if(animations.begin(), animations.end(), isThisView));
}

void QXViewAnimation::showWithFadeIn(std::function<void()> completionHandler) {
    auto view = _view.lock();
    if (!view)
        return;
    record({"fadeIn", fadeDuration, {}});
    // Made transparent before it is unhidden, so it never appears opaque for a moment. A view
    // already showing, perhaps halfway through a fade out, keeps its opacity and goes on from
    // there.
    if (view->isHidden()) {
        view->setAlphaValue(0);
        view->setHidden(false);
    }
    fade(*view, 1, fadeDuration, [completionHandler = std::move(completionHandler)] {
        if (completionHandler)
            completionHandler();
    });
}

void QXViewAnimation::hideWithFadeOut(std::function<void()> completionHandler) {
    auto view = _view.lock();
    if (!view)
        return;
    record({"fadeOut", fadeDuration, {}});
    // The completion holds the view weakly, so a fade under way does not keep it alive.
    std::weak_ptr<NSView> weak = view;
    fade(*view, 0, fadeDuration, [weak, completionHandler = std::move(completionHandler)] {
        // A view shown again meanwhile stays shown.
        if (auto faded = weak.lock(); faded && faded->alphaValue() == 0)
            faded->setHidden(true);
        // Called even when the view was released or shown again during the fade.
        if (completionHandler)
            completionHandler();
    });
}

void QXViewAnimation::startPulsating() {
    auto view = _view.lock();
    if (!view || isPulsating())
        return;
    record({"pulsate", pulseInterval, {}});
    std::weak_ptr<NSView> weak = view;
    // The first change comes one interval after the start. Each firing then reverses the last: 1
    // to 0.35, then back to 1, so a full pulse takes two intervals, one second.
    auto timer = Timer::make(Date::now() + pulseInterval, pulseInterval, true, [weak](Timer& timer) {
        auto pulsing = weak.lock();
        if (!pulsing) {
            timer.invalidate();
            return;
        }
        fade(*pulsing, pulsing->alphaValue() < 1 ? 1 : 0.35, pulseInterval, nullptr);
    });
    // The common modes keep the pulse going while the run loop tracks events, as in an open menu.
    NSRunLoop::main().addTimer(timer, NSRunLoop::Mode::common);
    pulses().push_back({view, timer});
}

void QXViewAnimation::stopPulsating() {
    auto view = _view.lock();
    if (!view)
        return;
    // Also clears the pulses of released views, whose timers may not have fired since.
    std::erase_if(pulses(), [&](const Pulse& pulse) {
        if (!isView(pulse.view, *view) && !pulse.view.expired())
            return false;
        pulse.timer->invalidate();
        return true;
    });
    // Set even when no pulse was running, and without a fade.
    view->setAlphaValue(1);
}

bool QXViewAnimation::isPulsating() const {
    auto view = _view.lock();
    if (!view)
        return false;
    for (const auto& pulse : pulses())
        if (isView(pulse.view, *view))
            return true;
    return false;
}

// Records the run only; the view itself is not moved.
void QXViewAnimation::wobble() {
    record(Record::wobble());
}

void QXViewAnimation::setStringValueAnimated(std::string value, TimeInterval duration) {
    auto field = std::dynamic_pointer_cast<NSTextField>(_view.lock());
    if (!field)
        return;
    record({"stringValue", duration, {}});
    auto& changes = textChanges();
    std::erase_if(changes, [](const TextChange& change) { return change.view.expired(); });
    auto change = std::find_if(changes.begin(), changes.end(),
                               [&](const TextChange& c) { return isView(c.view, *field); });
    // Only the first of overlapping changes reads the opacity. With a field resting at 0.8, a
    // second change begun in mid-fade finds the entry, raises pending to 2 and still returns to
    // 0.8, not to the partly faded value.
    if (change == changes.end())
        change = changes.insert(changes.end(), {field, field->alphaValue(), 0});
    ++change->pending;
    // Copied out, since the entry may move within the vector before the fade ends.
    CGFloat resting = change->restingAlpha;
    std::weak_ptr<NSTextField> weak = field;
    fade(*field, 0, duration / 2, [weak, value = std::move(value), duration, resting] {
        auto changed = weak.lock();
        if (!changed)
            return;
        changed->setStringValue(value);
        fade(*changed, resting, duration / 2, [weak] {
            auto& all = textChanges();
            for (auto it = all.begin(); it != all.end(); ++it)
                if (auto field = weak.lock(); field && isView(it->view, *field)) {
                    // The entry goes with the last change to finish, so the next one reads the
                    // field's opacity afresh.
                    if (--it->pending == 0)
                        all.erase(it);
                    break;
                }
        });
    });
}

// weak_from_this() is typed for a base class, hence the cast. A view no shared_ptr owns gives an
// animation whose calls do nothing.
QXViewAnimation animation(NSView& view) {
    return QXViewAnimation(std::static_pointer_cast<NSView>(view.weak_from_this().lock()));
}

std::vector<QXViewAnimation::Record> recordedAnimations(const NSView& view) {
    platform::assertMainThread();
    std::vector<QXViewAnimation::Record> result;
    for (const auto& entry : runAnimations())
        if (isView(entry.view, view))
            result.push_back(entry.record);
    return result;
}
