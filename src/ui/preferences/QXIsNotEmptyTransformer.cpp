/*
 * Gives the exact opposite of QXIsEmptyTransformer for every input, so change both together.
 */
#include "ui/preferences/QXIsNotEmptyTransformer.h"

std::optional<PropertyListValue>
QXIsNotEmptyTransformer::transformedValue(const std::optional<PropertyListValue>& value) const {
    auto* list = value ? value->arrayValue() : nullptr;
    return PropertyListValue(list && !list->empty());
}
