#pragma once

#include <Foundation/Data.h>
#include <Foundation/Date.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// One property-list object: a Boolean, an integer, a real, a string, a date, data, an
// array or a dictionary of them. Value semantics; equality compares the whole tree.
class PropertyListValue {
public:
    using Array = std::vector<PropertyListValue>;
    using Dictionary = std::map<std::string, PropertyListValue>;
    using Storage = std::variant<bool, std::int64_t, double, std::string, Date, Data, Array, Dictionary>;

    PropertyListValue() : _storage(Dictionary{}) {}
    PropertyListValue(bool v) : _storage(v) {}
    PropertyListValue(int v) : _storage(std::int64_t{v}) {}
    PropertyListValue(long v) : _storage(std::int64_t{v}) {}
    PropertyListValue(long long v) : _storage(static_cast<std::int64_t>(v)) {}
    PropertyListValue(double v) : _storage(v) {}
    PropertyListValue(const char* v) : _storage(std::string(v)) {}
    PropertyListValue(std::string v) : _storage(std::move(v)) {}
    PropertyListValue(Date v) : _storage(v) {}
    PropertyListValue(Data v) : _storage(std::move(v)) {}
    PropertyListValue(Array v) : _storage(std::move(v)) {}
    PropertyListValue(Dictionary v) : _storage(std::move(v)) {}

    const Storage& storage() const { return _storage; }

    template <class T> bool is() const { return std::holds_alternative<T>(_storage); }
    template <class T> const T* getIf() const { return std::get_if<T>(&_storage); }

    // Typed reads as Foundation's bridging does them: a Boolean reads as 0 or 1 and an
    // integer as a Boolean (non-zero), a real truncates to an integer, and text reads
    // as a number only when it is one.
    std::optional<bool> boolValue() const;
    std::optional<std::int64_t> integerValue() const;
    std::optional<double> doubleValue() const;
    const std::string* stringValue() const { return getIf<std::string>(); }
    const Date* dateValue() const { return getIf<Date>(); }
    const Data* dataValue() const { return getIf<Data>(); }
    const Array* arrayValue() const { return getIf<Array>(); }
    const Dictionary* dictionaryValue() const { return getIf<Dictionary>(); }

    friend bool operator==(const PropertyListValue&, const PropertyListValue&) = default;

private:
    Storage _storage;
};

// Reads and writes property lists (XML and binary in, XML or binary out) through libplist.
struct PropertyListSerialization {
    enum class PropertyListFormat { xml, binary };

    // Throws NSError (CocoaErrorDomain, code 3840) when the data is no property list.
    static PropertyListValue propertyList(const Data& data, PropertyListFormat* format = nullptr);
    // Dates are kept to the microsecond in binary and to the second in XML.
    static Data data(const PropertyListValue& value, PropertyListFormat format = PropertyListFormat::xml);
};
