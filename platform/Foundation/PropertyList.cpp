/*
 * Converts between serialized property lists and PropertyListValue trees through libplist, and
 * supplies the lenient scalar reads of a value. Reading picks the binary or XML path from the
 * first bytes, screens the input before libplist parses it, then copies the node tree recursively
 * with fromNode. Writing builds a node tree with toNode, lets libplist serialize it and copies the
 * buffer out. Nodes are owned through PlistPtr at the root, so the result never refers to libplist
 * memory.
 */
#include <Foundation/PropertyList.h>

#include <Foundation/NSError.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <plist/plist.h>
#include <strings.h>
#include <type_traits>

namespace {

// The cast to unsigned char matters: std::isspace is undefined for negative values, which bytes
// from 0x80 up would be where char is signed. The result is a view into the caller's text and must
// not outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// Takes the whole trimmed text or nothing: "12abc" and "1.5" leave `end` before the terminator and
// give no value. Empty text has to be refused first, because strtoll would consume nothing and
// `end` would already stand on the terminator, which looks like success.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    std::string s(trimmed(text));
    if (s.empty())
        return std::nullopt;
    // strtoll sets errno on overflow but does not clear it on success, so a stale error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    long long v = std::strtoll(s.c_str(), &end, 10);
    if (errno == 0 && end && *end == '\0')
        return v;
    return std::nullopt;
}

// Unlike parseInteger this does not look at errno, so "1e999" comes back as infinity rather than
// as no value; truncatedInteger then turns that into the largest integer.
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

// Saturates instead of casting blindly, since converting a double outside the 64-bit range is
// undefined behaviour. Not-a-number has no sensible integer and gives no value.
std::optional<std::int64_t> truncatedInteger(double v) {
    if (std::isnan(v))
        return std::nullopt;
    // The literal rounds to 2^63, the first double above the range, so >= is needed: that value
    // itself would already overflow the cast.
    if (v >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

} // namespace

// The stored type decides the reading. Text is tried as a word first, then as an integer, then as
// a real, so " Yes " and "2" are true and "0.0" is false. Text that matches none of these gives no
// value rather than false.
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
        // Reached for text such as "0.5", which parseInteger rejects at the point; it counts as
        // true because the real is compared before any truncation.
        if (auto d = parseReal(t))
            return *d != 0.0;
    }
    return std::nullopt;
}

// Text takes the exact integer route first, because going through a double would lose digits above
// 2^53. The real route then catches the remainder: "3.9" gives 3, and "9223372036854775808", which
// overflows strtoll, gives the largest 64-bit integer.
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

// Text goes straight to parseReal, which reads whole numbers as well. Integers beyond 2^53 may be
// rounded by the conversion.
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

// Freeing the root node releases its whole subtree, so one owner at the top is enough and child
// nodes must not be wrapped in a PlistPtr of their own.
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

// libplist 2.2 aborts on some damaged binary files (keys that are no strings, text with
// NUL bytes, reference cycles), so the object graph is checked here before it gets them.
class BinaryPropertyListCheck {
public:
    // Keeps the pointer without copying, so the bytes must outlive the check.
    BinaryPropertyListCheck(const std::uint8_t* bytes, std::size_t size) : _p(bytes), _n(size) {}

    // Returns a description of the first problem found, or nothing when the graph may go to
    // libplist. The trailer is checked first, then all offsets, then the objects reachable from
    // the top one; each stage relies on the bounds proved by the one before.
    std::optional<std::string> problem() {
        // The smallest size leaves room for the 8-byte header and the 32-byte trailer, which also
        // keeps the `_n - 32` below from wrapping.
        if (_n < 8 + 32 || std::memcmp(_p, "bplist00", 8) != 0)
            return "not a binary property list";
        const std::uint8_t* trailer = _p + _n - 32;
        _offsetSize = trailer[6];
        _refSize = trailer[7];
        auto count = readBigEndian(trailer + 8, 8);
        auto top = readBigEndian(trailer + 16, 8);
        auto table = readBigEndian(trailer + 24, 8);
        // The order of the tests counts: the sizes are known to be non-zero before the division,
        // and `table` is known to be at most `_n - 32` before the subtraction. Dividing avoids an
        // overflow in count times size. With 42 bytes, a table at 9 and 1-byte offsets, one byte
        // is left, so a count of 1 passes and 2 fails.
        if (!validIntegerSize(_offsetSize) || !validIntegerSize(_refSize) || count == 0 || top >= count ||
            table < 8 || table > _n - 32 || count > (_n - 32 - table) / _offsetSize)
            return "damaged trailer";
        // Objects must end where the offset table starts; fits() measures against this limit.
        _objectsEnd = table;
        _offsets.resize(count);
        for (std::uint64_t i = 0; i < count; ++i) {
            _offsets[i] = readBigEndian(_p + table + i * _offsetSize, _offsetSize);
            // Afterwards the marker byte of each object can be read without a further bounds
            // check, which isText() and checkObject() depend on.
            if (_offsets[i] < 8 || _offsets[i] >= _objectsEnd)
                return "object outside the file";
        }
        _state.assign(count, 0);
        if (!check(top, 0))
            return "damaged object";
        return std::nullopt;
    }

private:
    static bool validIntegerSize(std::uint64_t size) {
        return size == 1 || size == 2 || size == 4 || size == 8;
    }

    // Callers must have checked that `size` bytes are there. Sizes go up to 8, which just fills
    // the result.
    static std::uint64_t readBigEndian(const std::uint8_t* p, std::size_t size) {
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < size; ++i)
            v = (v << 8) | p[i];
        return v;
    }

    // Comparing with the remaining space instead of adding offset and length keeps a huge length
    // from wrapping around and passing.
    bool fits(std::uint64_t offset, std::uint64_t length) const {
        return offset <= _objectsEnd && length <= _objectsEnd - offset;
    }

    // The element count of a container, data or text object; `at` moves past it.
    bool count(std::uint64_t& at, unsigned info, std::uint64_t& result) const {
        ++at;
        if (info != 0xf) {
            result = info;
            return true;
        }
        if (!fits(at, 1) || (_p[at] >> 4) != 0x1 || (_p[at] & 0xf) > 3)
            return false;
        std::size_t size = std::size_t{1} << (_p[at] & 0xf);
        if (!fits(at + 1, size))
            return false;
        result = readBigEndian(_p + at + 1, size);
        at += 1 + size;
        return true;
    }

    // The reference must already be known to be below the number of offsets.
    bool isText(std::uint64_t ref) const {
        auto marker = _p[_offsets[ref]] >> 4;
        return marker == 0x5 || marker == 0x6;
    }

    // Checks a run of object references and descends into each. For a dictionary the keys come
    // first and the values after them: two entries make four references, of which 0 and 1 must be
    // text.
    bool checkRefs(std::uint64_t at, std::uint64_t refs, int depth, bool keysFirstHalf) {
        // The division bounds `refs` before it is multiplied, so the product cannot overflow.
        if (refs > _objectsEnd / _refSize || !fits(at, refs * _refSize))
            return false;
        for (std::uint64_t i = 0; i < refs; ++i) {
            auto ref = readBigEndian(_p + at + i * _refSize, _refSize);
            if (ref >= _offsets.size())
                return false;
            if (keysFirstHalf && i < refs / 2 && !isText(ref))
                return false;
            if (!check(ref, depth + 1))
                return false;
        }
        return true;
    }

    // A depth-first walk with three states. Meeting an object in state 1 means it contains itself,
    // while state 2 lets an object shared by several containers be checked just once.
    bool check(std::uint64_t ref, int depth) {
        if (depth > maximumDepth || _state[ref] == 1)
            return false; // too deep, or a cycle
        if (_state[ref] == 2)
            return true;
        _state[ref] = 1;
        bool ok = checkObject(_offsets[ref], depth);
        // Set after a failure too, which does no harm: the false result travels straight up to
        // problem() and ends the check.
        _state[ref] = 2;
        return ok;
    }

    // Decides by the high nibble of the marker whether the object's payload lies inside the object
    // area. Types not listed are refused rather than passed on.
    bool checkObject(std::uint64_t at, int depth) {
        unsigned type = _p[at] >> 4, info = _p[at] & 0xf;
        std::uint64_t length = 0;
        switch (type) {
        case 0x0:
            return info == 0x0 || info == 0x8 || info == 0x9 || info == 0xf;
        case 0x1:
            return info <= 4 && fits(at + 1, std::uint64_t{1} << info);
        case 0x2:
            return (info == 2 || info == 3) && fits(at + 1, std::uint64_t{1} << info);
        case 0x3:
            return info == 3 && fits(at + 1, 8);
        case 0x8:
            return fits(at + 1, info + 1);
        case 0x4:
            return count(at, info, length) && fits(at, length);
        case 0x5:
            return count(at, info, length) && fits(at, length) &&
                   std::memchr(_p + at, 0, static_cast<std::size_t>(length)) == nullptr;
        // The count is in two-byte units, so it is bounded by half the area before doubling. A NUL
        // here is a unit with both bytes zero; a single zero byte is normal, as in 00 41 for "A".
        case 0x6:
            if (!count(at, info, length) || length > _objectsEnd / 2 || !fits(at, length * 2))
                return false;
            for (std::uint64_t i = 0; i < length; ++i)
                if (_p[at + 2 * i] == 0 && _p[at + 2 * i + 1] == 0)
                    return false;
            return true;
        case 0xA:
            return count(at, info, length) && checkRefs(at, length, depth, false);
        case 0xD:
            // Each entry has a key and a value reference, hence the doubling; the bound on
            // `length` keeps that from overflowing.
            return count(at, info, length) && length <= _objectsEnd && checkRefs(at, length * 2, depth, true);
        default:
            return false;
        }
    }

    const std::uint8_t* _p;
    std::size_t _n;
    std::uint64_t _offsetSize = 0, _refSize = 0, _objectsEnd = 0;
    std::vector<std::uint64_t> _offsets;
    std::vector<std::uint8_t> _state; // 0 unseen, 1 being checked, 2 fine
};

// Copies a node and all below it into a value; the node stays owned by the caller. The depth limit
// is needed here as well, because XML input does not pass through BinaryPropertyListCheck.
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
        // libplist hands out an allocated copy of the text, which is the caller's to free.
        std::free(v);
        return PropertyListValue(std::move(s));
    }
    case PLIST_DATE: {
        std::int32_t sec = 0, usec = 0;
        plist_get_date_val(node, &sec, &usec);
        // libplist truncates toward zero and hands out the fraction without its sign, so a
        // date before 2001 subtracts it. (Within the last second of 2000 the sign is lost.)
        // A damaged date (not a number, out of range) comes with the fraction INT32_MIN.
        std::int64_t micro = usec;
        // Widened to 64 bits first, since negating INT32_MIN in 32 bits would overflow. For
        // seconds -1 and microseconds 500000 the result is -1.5.
        double fraction = static_cast<double>(micro < 0 ? -micro : micro) / 1e6;
        return PropertyListValue(Date{static_cast<double>(sec) + (sec < 0 ? -fraction : fraction)});
    }
    case PLIST_DATA: {
        std::uint64_t length = 0;
        // This pointer refers to memory inside the node, so the bytes are copied and the pointer
        // is not freed.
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
            // A null value marks the end of the iteration. The value nodes belong to the
            // dictionary, but each key is a copy that has to be freed.
            if (!value) {
                std::free(key);
                break;
            }
            std::string k = key ? key : "";
            std::free(key);
            try {
                // When a key occurs twice, the later value replaces the earlier one.
                dictionary.insert_or_assign(std::move(k), fromNode(value, depth + 1));
            } catch (...) {
                // The nested fromNode may throw, and the iterator is a plain allocation that
                // nothing else would release.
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

// Builds a new tree that the caller must free. Appending a child to an array or dictionary hands
// it to that container, so freeing the root is enough.
plist_t toNode(const PropertyListValue& value) {
    return std::visit(
        [](const auto& v) -> plist_t {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, bool>) {
                return plist_new_bool(v ? 1 : 0);
            } else if constexpr (std::is_same_v<T, std::int64_t>) {
                // Negative integers travel as their two's complement, the counterpart of the cast
                // in fromNode: -1 is stored as 64 one bits and reads back as -1.
                return plist_new_uint(static_cast<std::uint64_t>(v));
            } else if constexpr (std::is_same_v<T, double>) {
                return plist_new_real(v);
            } else if constexpr (std::is_same_v<T, std::string>) {
                return plist_new_string(v.c_str());
            } else if constexpr (std::is_same_v<T, Date>) {
                // The format holds 32-bit seconds since 2001 (1933 to 2069).
                double t = std::clamp(v.timeIntervalSinceReferenceDate, -2147483648.0, 2147483647.0);
                // Rounding down keeps the fraction positive for dates before 2001: -1.5 becomes -2
                // seconds plus 500000 microseconds.
                double whole = std::floor(t);
                auto usec = static_cast<std::int32_t>(std::lround((t - whole) * 1e6));
                auto sec = static_cast<std::int32_t>(whole);
                // Rounding can fill the second: 1.9999999 gives 1 second and 1000000 microseconds,
                // which is carried over to 2 seconds and 0.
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
    // libplist takes 32-bit lengths, so a larger size would be cut off by the cast below.
    if (data.size() > std::numeric_limits<std::uint32_t>::max())
        throw formatError("too large");
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    auto length = static_cast<std::uint32_t>(data.size());
    bool binary = data.size() >= 8 && plist_is_binary(bytes, length);
    plist_t root = nullptr;
    if (binary) {
        if (auto problem = BinaryPropertyListCheck(data.data(), data.size()).problem())
            throw formatError(*problem);
        plist_from_bin(bytes, length, &root);
    } else {
        // The XML reader wants to see the start of a document, not arbitrary bytes.
        auto text = trimmed(std::string_view(bytes, length));
        if (text.empty() || text.front() != '<')
            throw formatError("not a property list");
        // XML has no NUL character, and libplist 2.2 aborts on text that holds one.
        if (text.find('\0') != std::string_view::npos)
            throw formatError("NUL character in XML");
        // libplist forgives a missing end; a file cut short must not read as complete.
        auto lastTag = text.rfind('<');
        // The start was found to be '<', so `lastTag` is a valid position. The second form accepts
        // an empty document whose last tag closes itself, such as <plist version="1.0"/>.
        if (!text.ends_with("</plist>") &&
            !(text.ends_with("/>") && text.substr(lastTag).starts_with("<plist")))
            throw formatError("incomplete XML property list");
        plist_from_xml(bytes, length, &root);
    }
    // Owned before the null test and before fromNode, so the tree is freed when the conversion
    // throws; a null root is not passed to the deleter.
    PlistPtr owner(root);
    if (!root)
        throw formatError(binary ? "damaged binary property list" : "damaged XML property list");
    auto value = fromNode(root, 0);
    // Written after the conversion has succeeded, so a caller's variable keeps its value when this
    // throws.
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
    Data result(reinterpret_cast<const std::uint8_t*>(bytes),
                reinterpret_cast<const std::uint8_t*>(bytes) + length);
    // The buffer was allocated by libplist and goes back through the function that matches the
    // writer used.
    if (format == PropertyListFormat::binary)
        plist_to_bin_free(bytes);
    else
        plist_to_xml_free(bytes);
    return result;
}
