#pragma once

#include <Foundation/Date.h>

#include <functional>
#include <memory>
#include <string>

// A deadline on the process's clock: DispatchTime::now() + 1.0.
struct DispatchTime {
    Date date;
    static DispatchTime now() { return DispatchTime{Date::now()}; }
    friend DispatchTime operator+(DispatchTime t, TimeInterval seconds) {
        return DispatchTime{t.date + seconds};
    }
};

namespace platform {

// What runs the blocks of the global queue. The production pool is a few threads started
// on first use; a test installs one that it drives.
class WorkerPool {
public:
    virtual ~WorkerPool() = default;
    virtual void submit(std::function<void()> block) = 0;
};

std::shared_ptr<WorkerPool> globalWorkerPool();
// None puts the production pool back.
void setGlobalWorkerPool(std::shared_ptr<WorkerPool> pool);

} // namespace platform

// Queues of work. main() runs blocks on the main run loop; global() on the global worker
// pool; a queue made with a label is serial: its blocks run one after another on the
// pool. Deadlines of asyncAfter are kept by the main run loop's timers, so they follow
// the same clock as everything else.
class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
public:
    static DispatchQueue& main();
    static DispatchQueue& global();
    // A new serial queue.
    static std::shared_ptr<DispatchQueue> makeSerial(std::string label);

    void async(std::function<void()> block);
    void asyncAfter(DispatchTime deadline, std::function<void()> block);
    // Runs the block on the queue and waits for it. Calling it for the main queue on the
    // main thread runs the block at once.
    void sync(const std::function<void()>& block);

    const std::string& label() const { return _label; }
    virtual ~DispatchQueue() = default;

protected:
    explicit DispatchQueue(std::string label) : _label(std::move(label)) {}
    virtual void enqueue(std::function<void()> block) = 0;
    // Whether sync() may run the block on the calling thread right away.
    virtual bool syncRunsOnCaller() const = 0;

private:
    std::string _label;
};
