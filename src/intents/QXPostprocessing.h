#pragma once

#include <Intents/INEnumResolutionResult.h>

#include <cstdint>
#include <memory>
#include <optional>

// The postprocessing choice of the intents. 0 is the platform's value for no choice;
// the engine takes every raw value unchanged as its per-download option of that value.
enum class QXPostprocessing : int {
    unknown = 0,
    none = 1,
    mp4 = 2,
    audio = 3,
    ostrel = 4,
    customScript = 5,
};

// Nothing outside 0 to 5.
std::optional<QXPostprocessing> QXPostprocessingFromRawValue(std::int64_t rawValue);

class QXPostprocessingResolutionResult : public INEnumResolutionResult {
public:
    static std::shared_ptr<QXPostprocessingResolutionResult> success(QXPostprocessing resolvedValue);
    static std::shared_ptr<QXPostprocessingResolutionResult>
    confirmationRequired(QXPostprocessing valueToConfirm);

    explicit QXPostprocessingResolutionResult(const INEnumResolutionResult& result)
        : INEnumResolutionResult(result) {}
};
