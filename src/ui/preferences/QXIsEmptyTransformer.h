#pragma once

#include <Foundation/NSValueTransformer.h>

// For bindings of interface files, registered as "QXIsEmptyTransformer". True for nothing, an empty list or
// any value that is not a list.
class QXIsEmptyTransformer final : public NSValueTransformer {
public:
    static inline const char* const name = "QXIsEmptyTransformer";
    std::optional<PropertyListValue>
    transformedValue(const std::optional<PropertyListValue>& value) const override;
};
