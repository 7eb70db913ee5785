#pragma once

#include <SornelUI/SRScheduledTask.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

// Lets the person choose when something starts, and keeps what was scheduled: at most
// one task per identifier, held until it fires or is cancelled. Main thread only.
class SRDelayedStartController {
public:
    // The identifier of the queue's own delayed start.
    static inline const std::string defaultTaskIdentifier = "SRDelayedStartDefaultTask";

    // Asks the person for the date (an alert with a calendar, an hour ahead) and
    // schedules the start action for it; cancelling the task runs the cancel action. A
    // task already scheduled under the identifier is cancelled first, once the person
    // has chosen. None when the person does not schedule.
    static std::shared_ptr<SRScheduledTask> scheduleDelayedStart(std::function<void()> startAction,
                                                                 std::function<void()> cancelAction,
                                                                 const std::string& identifier);
    // The same without asking.
    static std::shared_ptr<SRScheduledTask> scheduleDelayedStart(Date fireDate,
                                                                 std::function<void()> startAction,
                                                                 std::function<void()> cancelAction,
                                                                 const std::string& identifier);
    // The pending task under the identifier, if any.
    static std::shared_ptr<SRScheduledTask> scheduledTask(const std::string& identifier);

private:
    static std::map<std::string, std::shared_ptr<SRScheduledTask>>& tasks();
    static void forget(const std::string& identifier, const SRScheduledTask* task);
};
