/*
 * Turns a chosen moment into an SRScheduledTask and keeps it in a process-wide map under its
 * identifier. The overload that asks ends in the one that takes a date, so an earlier task is
 * replaced in a single place. The map's strong reference keeps a task alive even when the caller
 * drops the returned pointer. The callbacks wrapped around both actions take the entry out again
 * through forget.
 */
#include <SornelUI/SRDelayedStartController.h>

#include <AppKit/NSAlert.h>
#include <Foundation/MainThread.h>
#include <QXCore/QXLocalizationCenter.h>
#include <QXCoreUI/NSAlert+QXCoreUI.h>

std::map<std::string, std::shared_ptr<SRScheduledTask>>& SRDelayedStartController::tasks() {
    static std::map<std::string, std::shared_ptr<SRScheduledTask>> scheduled;
    return scheduled;
}

// The address is compared too, so a task that was replaced cannot erase its successor's entry.
void SRDelayedStartController::forget(const std::string& identifier, const SRScheduledTask* task) {
    auto found = tasks().find(identifier);
    if (found != tasks().end() && found->second.get() == task)
        tasks().erase(found);
}

std::shared_ptr<SRScheduledTask> SRDelayedStartController::scheduleDelayedStart(
    std::function<void()> startAction, std::function<void()> cancelAction, const std::string& identifier) {
    platform::assertMainThread();
    auto alert = std::make_shared<NSAlert>();
    alert->setMessageText(Localized("Select date when to start:"));
    addOKButton(*alert);
    addCancelButton(*alert);
    auto picker = addCalendarView(*alert, Date::now() + 3600);
    picker->setMinDate(Date::now());
    if (alert->runModal() != NSAlertFirstButtonReturn)
        return nullptr;
    return scheduleDelayedStart(picker->dateValue(), std::move(startAction), std::move(cancelAction),
                                identifier);
}

std::shared_ptr<SRScheduledTask>
SRDelayedStartController::scheduleDelayedStart(Date fireDate, std::function<void()> startAction,
                                               std::function<void()> cancelAction,
                                               const std::string& identifier) {
    platform::assertMainThread();
    // The copy in previous keeps the old task alive while its cancel callback erases the map's
    // reference.
    if (auto previous = scheduledTask(identifier))
        previous->cancel();
    // The task forgets itself when it fires or is cancelled; it knows itself only by address.
    auto self = std::make_shared<const SRScheduledTask*>(nullptr);
    // Timer setup is only queued on the main queue, and this code runs on the main thread, so
    // neither callback can run before *self is filled in below.
    auto task = SRScheduledTask::schedule(
        fireDate, identifier,
        [self, identifier, start = std::move(startAction)] {
            // Forgetting first lets the start action schedule a new task under the same
            // identifier.
            forget(identifier, *self);
            if (start)
                start();
        },
        [self, identifier, cancel = std::move(cancelAction)] {
            forget(identifier, *self);
            if (cancel)
                cancel();
        });
    *self = task.get();
    tasks()[identifier] = task;
    return task;
}

std::shared_ptr<SRScheduledTask> SRDelayedStartController::scheduledTask(const std::string& identifier) {
    auto found = tasks().find(identifier);
    return found == tasks().end() ? nullptr : found->second;
}
