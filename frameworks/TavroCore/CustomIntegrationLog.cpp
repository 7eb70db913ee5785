/*
 * Hands log lines to one replaceable handler that is set, read and called on the main thread, so
 * it needs no lock.
 */
#include <TavroCore/CustomIntegrationLog.h>

#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

const std::shared_ptr<CustomIntegrationLog>& CustomIntegrationLog::shared() {
    // The pointer is on the heap and never deleted, so it stays valid while other statics are
    // destroyed at exit.
    static const std::shared_ptr<CustomIntegrationLog>& feed =
        *new std::shared_ptr<CustomIntegrationLog>(std::make_shared<CustomIntegrationLog>());
    return feed;
}

void CustomIntegrationLog::setLogHandler(Handler handler) {
    platform::assertMainThread();
    _logHandler = std::move(handler);
}

void CustomIntegrationLog::log(std::string message) {
    if (!platform::isMainThread()) {
        DispatchQueue::main().async(
            [message = std::move(message)]() mutable { shared()->log(std::move(message)); });
        return;
    }
    // The handler may replace itself while it runs.
    if (auto handler = _logHandler)
        handler(message);
}
