/*
 * Reads archived values by key: a missing key gives no object, and a missing or non-boolean value
 * reads as false.
 */
#include <AppKit/NSCoder.h>

std::optional<PropertyListValue> NSCoder::decodeObject(const std::string& key) const {
    auto it = _values.find(key);
    if (it == _values.end())
        return std::nullopt;
    return it->second;
}

bool NSCoder::decodeBool(const std::string& key) const {
    auto value = decodeObject(key);
    return value && value->boolValue().value_or(false);
}
