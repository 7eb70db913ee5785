#pragma once

#include <Foundation/NSValueTransformer.h>

// For bindings of interface files, registered as "QXIsNotEmptyTransformer". True only for a list with at
// least one element.
class QXIsNotEmptyTransformer final : public NSValueTransformer {
public:
    static inline const char* const name = "QXIsNotEmptyTransformer";
    std::optional<PropertyListValue>
    transformedValue(const std::optional<PropertyListValue>& value) const override;
};
