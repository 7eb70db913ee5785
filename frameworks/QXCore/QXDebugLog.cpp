#include <QXCore/QXDebugLog.h>

#include <QXCore/QXLog.h>

namespace {

std::atomic<bool>& loggingEnabled() {
    static std::atomic<bool> enabled{false};
    return enabled;
}

} // namespace

bool QXDebugLog::isLoggingEnabled() {
    return loggingEnabled().load();
}

void QXDebugLog::setIsLoggingEnabled(bool enabled) {
    loggingEnabled().store(enabled);
    if (enabled)
        QXLogger::setEnabled(true);
}
