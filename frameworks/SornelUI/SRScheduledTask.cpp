/*
 * Runs either the action or the cancel action of a task, whichever is claimed first. A filled
 * _action is the sign that the task is pending: fire and cancel both empty it under the mutex, so
 * the one that comes second finds nothing to do. The timer is set up later on the main queue,
 * whichever thread called schedule.
 */
#include <SornelUI/SRScheduledTask.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/RunLoop.h>
#include <Foundation/Timer.h>

std::shared_ptr<SRScheduledTask> SRScheduledTask::schedule(Date fireDate, std::string identifier,
                                                           std::function<void()> action,
                                                           std::function<void()> cancelAction) {
    auto task = std::make_shared<SRScheduledTask>(fireDate, std::move(identifier), std::move(action),
                                                  std::move(cancelAction));
    // The queued block and the timer hold the task weakly, so its owner must keep it: once the
    // last strong reference goes, neither action runs.
    std::weak_ptr<SRScheduledTask> weak = task;
    DispatchQueue::main().async([weak] {
        auto strong = weak.lock();
        if (!strong)
            return;
        std::lock_guard lock(strong->_mutex);
        // A task cancelled before this block ran gets no timer.
        if (!strong->_action)
            return;
        strong->_timer = Timer::make(strong->_fireDate, 0, false, [weak](Timer&) {
            if (auto task = weak.lock())
                task->fire();
        });
        NSRunLoop::main().addTimer(strong->_timer);
    });
    return task;
}

SRScheduledTask::SRScheduledTask(Date fireDate, std::string identifier, std::function<void()> action,
                                 std::function<void()> cancelAction)
    : _fireDate(fireDate), _identifier(std::move(identifier)), _action(std::move(action)),
      _cancelAction(std::move(cancelAction)) {}

SRScheduledTask::~SRScheduledTask() {
    if (_timer)
        _timer->invalidate();
}

bool SRScheduledTask::isPending() const {
    std::lock_guard lock(_mutex);
    return static_cast<bool>(_action);
}

void SRScheduledTask::fire() {
    // The action is moved out under the lock but called after its release, so it may call
    // isPending or cancel on this task without a deadlock.
    std::function<void()> action;
    {
        std::lock_guard lock(_mutex);
        action = std::move(_action);
        _action = nullptr;
        _cancelAction = nullptr;
    }
    if (action)
        action();
}

void SRScheduledTask::cancel() {
    std::function<void()> cancelAction;
    {
        std::lock_guard lock(_mutex);
        // A second cancel, or one after firing, ends here without running the cancel action.
        if (!_action)
            return;
        _action = nullptr;
        cancelAction = std::move(_cancelAction);
        _cancelAction = nullptr;
        if (_timer)
            _timer->invalidate();
    }
    if (cancelAction)
        cancelAction();
}
