#include <Foundation/PropertyList.h>

#include <Foundation/NSError.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <type_traits>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <strings.h>

namespace {

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string s(trimmed(text));
    if (s.empty())
        return std::nullopt;
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0')
        return v;
    return std::nullopt;
}

std::optional<double> parseReal(std::string_view text) {
    std::string s(trimmed(text));
    if (s.empty())
        return std::nullopt;
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end && *end == '\0')
        return v;
    return std::nullopt;
}

std::optional<std::int64_t> truncatedInteger(double v) {
    if (std::isnan(v))
        return std::nullopt;
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

} // namespace

std::optional<bool> PropertyListValue::boolValue() const {
    if (auto b = getIf<bool>())
        return *b;
    if (auto i = getIf<std::int64_t>())
        return *i != 0;
    if (auto d = getIf<double>())
        return *d != 0.0;
    if (auto s = getIf<std::string>()) {
        auto t = std::string(trimmed(*s));
        if (strcasecmp(t.c_str(), "yes") == 0 || strcasecmp(t.c_str(), "true") == 0)
            return true;
        if (strcasecmp(t.c_str(), "no") == 0 || strcasecmp(t.c_str(), "false") == 0)
            return false;
        if (auto i = parseInteger(t))
            return *i != 0;
        if (auto d = parseReal(t))
            return *d != 0.0;
    }
    return std::nullopt;
}

std::optional<std::int64_t> PropertyListValue::integerValue() const {
    if (auto b = getIf<bool>())
        return *b ? 1 : 0;
    if (auto i = getIf<std::int64_t>())
        return *i;
    if (auto d = getIf<double>())
        return truncatedInteger(*d);
    if (auto s = getIf<std::string>()) {
        if (auto i = parseInteger(*s))
            return i;
        if (auto d = parseReal(*s))
            return truncatedInteger(*d);
    }
    return std::nullopt;
}

std::optional<double> PropertyListValue::doubleValue() const {
    if (auto b = getIf<bool>())
        return *b ? 1.0 : 0.0;
    if (auto i = getIf<std::int64_t>())
        return static_cast<double>(*i);
    if (auto d = getIf<double>())
        return *d;
    if (auto s = getIf<std::string>())
        return parseReal(*s);
    return std::nullopt;
}

namespace {

struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Deeper trees than this are refused rather than recursed into.
constexpr int maximumDepth = 512;

NSError formatError(const std::string& detail) {
    return NSError(NSError::CocoaErrorDomain, 3840,
                   "The data couldn’t be read because it isn’t in the correct format (" + detail + ").");
}

PropertyListValue fromNode(plist_t node, int depth) {
    if (depth > maximumDepth)
        throw formatError("nested too deeply");
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        std::uint8_t v = 0;
        plist_get_bool_val(node, &v);
        return PropertyListValue(v != 0);
    }
    case PLIST_UINT:
    case PLIST_UID: {
        std::uint64_t v = 0;
        if (plist_get_node_type(node) == PLIST_UID)
            plist_get_uid_val(node, &v);
        else
            plist_get_uint_val(node, &v);
        // Stored as 64 bits; negative integers come back as their two's complement.
        return PropertyListValue(static_cast<long long>(static_cast<std::int64_t>(v)));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        return PropertyListValue(v);
    }
    case PLIST_STRING:
    case PLIST_KEY: {
        char* v = nullptr;
        if (plist_get_node_type(node) == PLIST_KEY)
            plist_get_key_val(node, &v);
        else
            plist_get_string_val(node, &v);
        std::string s = v ? v : "";
        std::free(v);
        return PropertyListValue(std::move(s));
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist truncates toward zero and hands out the fraction without its sign, so a
        // date before 2001 subtracts it. (Within the last second of 2000 the sign is lost.)
        double fraction = static_cast<double>(usec < 0 ? -usec : usec) / 1e6;
        return PropertyListValue(Date{static_cast<double>(sec) + (sec < 0 ? -fraction : fraction)});
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        const char* bytes = plist_get_data_ptr(node, &length);
        Data data;
        if (bytes && length)
            data.assign(reinterpret_cast<const std::uint8_t*>(bytes),
                        reinterpret_cast<const std::uint8_t*>(bytes) + length);
        return PropertyListValue(std::move(data));
    }
    case PLIST_ARRAY: {
        PropertyListValue::Array array;
        std::uint32_t count = plist_array_get_size(node);
        array.reserve(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            plist_t item = plist_array_get_item(node, i);
            if (!item)
                throw formatError("missing array element");
            array.push_back(fromNode(item, depth + 1));
        }
        return PropertyListValue(std::move(array));
    }
    case PLIST_DICT: {
        PropertyListValue::Dictionary dictionary;
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        for (;;) {
            char* key = nullptr;
            plist_t value = nullptr;
            plist_dict_next_item(node, it, &key, &value);
            if (!value) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            try {
                dictionary.insert_or_assign(std::move(k), fromNode(value, depth + 1));
            } catch (...) {
                std::free(it);
                throw;
            }
        }
        std::free(it);
        return PropertyListValue(std::move(dictionary));
    }
    default:
        throw formatError("unsupported object type");
    }
}

plist_t toNode(const PropertyListValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                return plist_new_uint(static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, Date>) {
                // The format holds 32-bit seconds since 2001 (1933 to 2069).
                double t = std::clamp(v.timeIntervalSinceReferenceDate, -2147483648.0, 2147483647.0);
                double whole = std::floor(t);
                auto usec = static_cast<std::int32_t>(std::lround((t - whole) * 1e6));
                auto sec = static_cast<std::int32_t>(whole);
                if (usec >= 1000000 && sec < std::numeric_limits<std::int32_t>::max()) {
                    usec = 0;
                    ++sec;
                }
                return plist_new_date(sec, std::min(usec, 999999));
            } else if constexpr (std::is_same_v<T, Data>) {
                return plist_new_data(reinterpret_cast<const char*>(v.data()), v.size());
            } else if constexpr (std::is_same_v<T, PropertyListValue::Array>) {
                plist_t array = plist_new_array();
                for (const auto& item : v)
                    plist_array_append_item(array, toNode(item));
                return array;
            } else {
                plist_t dict = plist_new_dict();
                for (const auto& [key, item] : v)
                    plist_dict_set_item(dict, key.c_str(), toNode(item));
                return dict;
            }
        },
        value.storage());
}

} // namespace

PropertyListValue PropertyListSerialization::propertyList(const Data& data, PropertyListFormat* format) {
    if (data.empty())
        throw formatError("no data");
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        throw formatError("too large");
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    auto length = static_cast<std::uint32_t>(data.size());
    bool binary = data.size() >= 8 && plist_is_binary(bytes, length);
    plist_t root = nullptr;
    if (binary) {
        plist_from_bin(bytes, length, &root);
    } else {
        // The XML reader wants to see the start of a document, not arbitrary bytes.
        auto text = trimmed(std::string_view(bytes, length));
        if (text.empty() || text.front() != '<')
            throw formatError("not a property list");
        plist_from_xml(bytes, length, &root);
    }
    PlistPtr owner(root);
    if (!root)
        throw formatError(binary ? "damaged binary property list" : "damaged XML property list");
    auto value = fromNode(root, 0);
    if (format)
        *format = binary ? PropertyListFormat::binary : PropertyListFormat::xml;
    return value;
}

Data PropertyListSerialization::data(const PropertyListValue& value, PropertyListFormat format) {
    PlistPtr root(toNode(value));
    char* bytes = nullptr;
    std::uint32_t length = 0;
    if (format == PropertyListFormat::binary)
        plist_to_bin(static_cast<plist_t>(root.get()), &bytes, &length);
    else
        plist_to_xml(static_cast<plist_t>(root.get()), &bytes, &length);
    if (!bytes)
        throw NSError(NSError::CocoaErrorDomain, 3851, "The property list couldn’t be written.");
    Data result(reinterpret_cast<const std::uint8_t*>(bytes), reinterpret_cast<const std::uint8_t*>(bytes) + length);
    if (format == PropertyListFormat::binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return result;
}
