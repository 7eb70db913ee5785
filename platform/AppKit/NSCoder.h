#pragma once

#include <Foundation/NSError.h>
#include <Foundation/PropertyList.h>

#include <optional>
#include <string>

// An archive that an object is decoded from: keyed values, and the error that made
// decoding fail, if any. A decoding initialiser yields no object once the coder failed.
class NSCoder {
public:
    NSCoder() = default;
    explicit NSCoder(PropertyListValue::Dictionary values) : _values(std::move(values)) {}

    bool containsValue(const std::string& key) const { return _values.contains(key); }
    std::optional<PropertyListValue> decodeObject(const std::string& key) const;
    bool decodeBool(const std::string& key) const;

    void failWithError(NSError error) { _error = std::move(error); }
    const std::optional<NSError>& error() const { return _error; }

private:
    PropertyListValue::Dictionary _values;
    std::optional<NSError> _error;
};
