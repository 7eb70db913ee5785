/*
 * Converts between JSON text, JSON values and property lists, with both tree conversions recursing
 * through arrays and dictionaries. Going to JSON, dates and binary data turn into strings, so
 * converting back yields strings rather than the original types. Parsing reports bad input as an
 * NSError, while writing replaces malformed text instead of failing.
 */
#include <Foundation/JSON.h>

#include <Foundation/NSError.h>

#include <cmath>

namespace {

// Packs three bytes into 24 bits and emits them as four 6-bit table indexes. A remainder of one or
// two bytes is padded with "=" to a full group of four, and empty data gives an empty string.
std::string base64(const Data& data) {
    static const char* table = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size because size() - 2 would wrap around for data shorter than two
    // bytes.
    for (; i + 2 < data.size(); i += 3) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += table[v & 63];
    }
    // One byte left: 0x4D becomes 0x4D0000, whose top two indexes are 19 and 16, giving "TQ==".
    if (i + 1 == data.size()) {
        unsigned v = data[i] << 16;
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == data.size()) {
        unsigned v = (data[i] << 16) | (data[i + 1] << 8);
        out += table[(v >> 18) & 63];
        out += table[(v >> 12) & 63];
        out += table[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

} // namespace

JSON JSONSerialization::jsonObject(const Data& data) {
    // The final false turns exceptions off, so a syntax error comes back as a discarded value that
    // has to be tested before use.
    auto json = JSON::parse(data.begin(), data.end(), nullptr, false);
    if (json.is_discarded())
        throw NSError(NSError::CocoaErrorDomain, 3840,
                      "The data couldn’t be read because it isn’t in the correct format (not JSON).");
    return json;
}

Data JSONSerialization::data(const JSON& json, bool prettyPrinted) {
    // An indent of -1 writes everything on one line. The replace handler puts U+FFFD in place of
    // invalid UTF-8, where the default handler would throw.
    auto text = json.dump(prettyPrinted ? 2 : -1, ' ', false, JSON::error_handler_t::replace);
    return Data(text.begin(), text.end());
}

JSON jsonFromPropertyList(const PropertyListValue& value) {
    return std::visit(
        [](const auto& v) -> JSON {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, Date>) {
                return v.iso8601String();
            } else if constexpr (std::is_same_v<T, Data>) {
                return base64(v);
            } else if constexpr (std::is_same_v<T, double>) {
                // JSON has no notation for infinity or NaN, so these become null, and
                // propertyListFromJSON then drops them.
                return std::isfinite(v) ? JSON(v) : JSON(nullptr);
            } else if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
                JSON array = JSON::array();
                for (const auto& item : v)
                    array.push_back(jsonFromPropertyList(item));
                return array;
            } else if constexpr (std::is_same_v<T, PropertyListValue::Dictionary>) {
                JSON object = JSON::object();
                for (const auto& [key, item] : v)
                    object[key] = jsonFromPropertyList(item);
                return object;
            } else {
                return JSON(v);
            }
        },
        value.storage());
}

std::optional<PropertyListValue> propertyListFromJSON(const JSON& json) {
    switch (json.type()) {
    case JSON::value_t::boolean:
        return PropertyListValue(json.get<bool>());
    case JSON::value_t::number_integer:
        return PropertyListValue(static_cast<long long>(json.get<std::int64_t>()));
    case JSON::value_t::number_unsigned: {
        auto v = json.get<std::uint64_t>();
        // The parser stores non-negative integers as unsigned, so a plain 5 arrives here too.
        // Values above INT64_MAX, such as 9223372036854775808, would turn negative in a signed
        // cast and become doubles instead, possibly losing low digits.
        if (v > static_cast<std::uint64_t>(INT64_MAX))
            return PropertyListValue(static_cast<double>(v));
        return PropertyListValue(static_cast<long long>(v));
    }
    case JSON::value_t::number_float:
        return PropertyListValue(json.get<double>());
    case JSON::value_t::string:
        return PropertyListValue(json.get<std::string>());
    case JSON::value_t::array: {
        PropertyListValue::Array array;
        // Skipped nulls close up the array: [1, null, 2] yields two elements, so later indexes
        // shift.
        for (const auto& item : json)
            if (auto v = propertyListFromJSON(item))
                array.push_back(std::move(*v));
        return PropertyListValue(std::move(array));
    }
    case JSON::value_t::object: {
        PropertyListValue::Dictionary dictionary;
        for (const auto& [key, item] : json.items())
            if (auto v = propertyListFromJSON(item))
                dictionary.emplace(key, std::move(*v));
        return PropertyListValue(std::move(dictionary));
    }
    default:
        return std::nullopt;
    }
}
