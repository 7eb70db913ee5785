#pragma once

#include <Foundation/Data.h>
#include <Foundation/PropertyList.h>

#include <nlohmann/json.hpp>
#include <optional>

using JSON = nlohmann::json;

// JSON text in and out; nlohmann's own exceptions never leave these.
struct JSONSerialization {
    // Throws NSError (CocoaErrorDomain, 3840) when the data is no JSON text.
    static JSON jsonObject(const Data& data);
    static Data data(const JSON& json, bool prettyPrinted = false);
};

// Dates become ISO 8601 text and data Base64 text. JSON null has no property-list
// counterpart: it yields nothing at the top and is left out of arrays and dictionaries.
JSON jsonFromPropertyList(const PropertyListValue& value);
std::optional<PropertyListValue> propertyListFromJSON(const JSON& json);
