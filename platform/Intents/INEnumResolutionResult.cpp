/*
 * Both factories store their number in the same field, so a reader must check the kind to know
 * whether it is settled or awaits confirmation.
 */
#include <Intents/INEnumResolutionResult.h>

std::shared_ptr<INEnumResolutionResult>
INEnumResolutionResult::successWithResolvedValue(std::int64_t resolvedValue) {
    return std::make_shared<INEnumResolutionResult>(Token{}, Kind::success, resolvedValue);
}

std::shared_ptr<INEnumResolutionResult>
INEnumResolutionResult::confirmationRequiredWithValueToConfirm(std::int64_t valueToConfirm) {
    return std::make_shared<INEnumResolutionResult>(Token{}, Kind::confirmationRequired, valueToConfirm);
}
