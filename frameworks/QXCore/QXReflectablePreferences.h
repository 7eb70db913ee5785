#pragma once

#include <Foundation/PropertyList.h>

#include <functional>

// How support reports read every setting at once: the application hands the kit its
// settings dictionary. Without one the dictionary is empty.
struct QXReflectablePreferences {
    using DictionaryRepresentation = std::function<PropertyListValue::Dictionary()>;
    static void setDictionaryRepresentation(DictionaryRepresentation provider);
    static PropertyListValue::Dictionary dictionaryRepresentation();
};
