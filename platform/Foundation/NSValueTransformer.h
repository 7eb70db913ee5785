#pragma once

#include <Foundation/PropertyList.h>

#include <memory>
#include <optional>
#include <string>

// Turns a bound value into the value that a binding shows. Interface files name their
// transformers, so transformers are registered and found by name.
class NSValueTransformer {
public:
    virtual ~NSValueTransformer() = default;

    // The default passes the value through unchanged.
    virtual std::optional<PropertyListValue>
    transformedValue(const std::optional<PropertyListValue>& value) const {
        return value;
    }

    // The transformer registered under the name; nothing when none is.
    static std::shared_ptr<NSValueTransformer> valueTransformer(const std::string& name);
    // Registers (or, with nothing, removes) the transformer under the name.
    static void setValueTransformer(std::shared_ptr<NSValueTransformer> transformer, const std::string& name);
};
