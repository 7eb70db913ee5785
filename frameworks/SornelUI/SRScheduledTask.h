#pragma once

#include <Foundation/Date.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

class Timer;

// Something scheduled to happen at a moment: its action runs once on the main thread at
// its fire date (at once when that has passed), unless it is cancelled before, which runs
// its cancel action instead.
class SRScheduledTask : public std::enable_shared_from_this<SRScheduledTask> {
public:
    static std::shared_ptr<SRScheduledTask> schedule(Date fireDate, std::string identifier,
                                                     std::function<void()> action,
                                                     std::function<void()> cancelAction = {});

    Date fireDate() const { return _fireDate; }
    const std::string& identifier() const { return _identifier; }
    bool isPending() const;
    void cancel();

    SRScheduledTask(Date fireDate, std::string identifier, std::function<void()> action,
                    std::function<void()> cancelAction);
    ~SRScheduledTask();

private:
    void fire();

    Date _fireDate;
    std::string _identifier;
    mutable std::mutex _mutex;
    std::function<void()> _action;
    std::function<void()> _cancelAction;
    std::shared_ptr<Timer> _timer;
};
