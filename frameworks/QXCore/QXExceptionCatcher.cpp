/*
 * Runs a block inside a try, logs a caught NSException by name and reason, and returns a copy.
 */
#include <QXCore/QXExceptionCatcher.h>

#include <QXCore/QXLog.h>

std::optional<NSException> QXExceptionCatcher::performBlock(const std::function<void()>& block) {
    try {
        block();
    } catch (const NSException& exception) {
        QXLog("Caught {}: {}", exception.name(), exception.reason());
        return exception;
    }
    return std::nullopt;
}
