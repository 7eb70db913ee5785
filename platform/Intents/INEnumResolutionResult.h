#pragma once

#include <Foundation/NSObject.h>

#include <cstdint>
#include <memory>
#include <optional>

// How a handler resolved an enumeration parameter of an intent, with the raw value it
// resolved to or asks the person to confirm.
class INEnumResolutionResult : public NSObject {
public:
    enum class Kind { success, confirmationRequired };

    static std::shared_ptr<INEnumResolutionResult> successWithResolvedValue(std::int64_t resolvedValue);
    static std::shared_ptr<INEnumResolutionResult>
    confirmationRequiredWithValueToConfirm(std::int64_t valueToConfirm);

    Kind kind() const { return _kind; }
    // The resolved value, or the one to confirm.
    std::int64_t value() const { return _value; }

    struct Token {};
    INEnumResolutionResult(Token, Kind kind, std::int64_t value) : _kind(kind), _value(value) {}

protected:
    // For the generated subclasses, which return the base class's result as their own.
    INEnumResolutionResult(const INEnumResolutionResult& result) = default;

private:
    Kind _kind;
    std::int64_t _value;
};
