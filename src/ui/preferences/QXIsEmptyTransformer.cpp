/*
 * Reduces nothing and non-lists to a null pointer, which counts as empty.
 */
#include "ui/preferences/QXIsEmptyTransformer.h"

std::optional<PropertyListValue>
QXIsEmptyTransformer::transformedValue(const std::optional<PropertyListValue>& value) const {
    auto* list = value ? value->arrayValue() : nullptr;
    return PropertyListValue(!list || list->empty());
}
