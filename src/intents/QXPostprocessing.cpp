/*
 * Converts between the postprocessing enumeration and the raw integers used by intents and their
 * resolution results.
 */
#include "intents/QXPostprocessing.h"

std::optional<QXPostprocessing> QXPostprocessingFromRawValue(std::int64_t rawValue) {
    // The upper limit is the last enumerator, customScript; 5 converts and 6 gives nothing.
    if (rawValue < 0 || rawValue > 5)
        return std::nullopt;
    return static_cast<QXPostprocessing>(rawValue);
}

std::shared_ptr<QXPostprocessingResolutionResult>
QXPostprocessingResolutionResult::success(QXPostprocessing resolvedValue) {
    // The inherited factory returns the general result type, so its result is copied into an
    // object of this class.
    return std::make_shared<QXPostprocessingResolutionResult>(
        *successWithResolvedValue(static_cast<std::int64_t>(resolvedValue)));
}

std::shared_ptr<QXPostprocessingResolutionResult>
QXPostprocessingResolutionResult::confirmationRequired(QXPostprocessing valueToConfirm) {
    return std::make_shared<QXPostprocessingResolutionResult>(
        *confirmationRequiredWithValueToConfirm(static_cast<std::int64_t>(valueToConfirm)));
}
