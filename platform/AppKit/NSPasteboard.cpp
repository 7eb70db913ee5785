/*
 * Keeps typed contents in memory under named pasteboards and converts them when they are read.
 * Lookups by name go through one registry, so callers using the same name share one object while
 * it lives. Each pasteboard guards its contents, type order and change count with its own mutex;
 * the registry has a separate one. Writers store a value in the form given, and readers pick the
 * conversion from that stored form. Link writing and link reading are built on these single-type
 * calls.
 */
#include <AppKit/NSPasteboard.h>

#include <Foundation/NSError.h>
#include <Foundation/UUID.h>

#include <fmt/format.h>

const NSPasteboard::PasteboardType NSPasteboard::PasteboardType::string{"public.utf8-plain-text"};
const NSPasteboard::PasteboardType NSPasteboard::PasteboardType::URL{"public.url"};
const NSPasteboard::PasteboardType NSPasteboard::PasteboardType::fileURL{"public.file-url"};
const NSPasteboard::PasteboardType NSPasteboard::PasteboardType::url{"Apple URL pasteboard type"};

namespace {

std::mutex registryMutex;

// Entries are weak, so being registered does not keep a pasteboard alive. An expired entry stays
// in the map and is refilled when its name is next asked for.
std::map<std::string, std::weak_ptr<NSPasteboard>>& registry() {
    static std::map<std::string, std::weak_ptr<NSPasteboard>> pasteboards;
    return pasteboards;
}

// Named pasteboards live as long as someone holds them; the general and the drag
// pasteboards for the whole process.
std::vector<std::shared_ptr<NSPasteboard>>& kept() {
    static std::vector<std::shared_ptr<NSPasteboard>> pasteboards;
    return pasteboards;
}

} // namespace

NSPasteboard::NSPasteboard(std::string name) : _name(std::move(name)) {}

const std::shared_ptr<NSPasteboard>& NSPasteboard::general() {
    // The shared pointer is allocated once and never freed, so the returned reference stays valid
    // until the process ends.
    static const std::shared_ptr<NSPasteboard>& pasteboard =
        *new std::shared_ptr<NSPasteboard>(withName(Name::general));
    return pasteboard;
}

std::shared_ptr<NSPasteboard> NSPasteboard::withName(const std::string& name) {
    // Held across both lookup and creation; otherwise two threads asking for a new name could each
    // make a pasteboard.
    std::lock_guard lock(registryMutex);
    auto& slot = registry()[name];
    if (auto existing = slot.lock())
        return existing;
    auto pasteboard = std::make_shared<NSPasteboard>(name);
    slot = pasteboard;
    if (name == Name::general || name == Name::drag)
        kept().push_back(pasteboard);
    return pasteboard;
}

std::shared_ptr<NSPasteboard> NSPasteboard::withUniqueName() {
    return withName("Tavro pasteboard " + UUID().uuidString());
}

std::int64_t NSPasteboard::changeCount() const {
    std::lock_guard lock(_mutex);
    return _changeCount;
}

// The only place the change count rises: clearing and then writing three types counts as one
// change.
std::int64_t NSPasteboard::clearContents() {
    std::lock_guard lock(_mutex);
    _contents.clear();
    _order.clear();
    return ++_changeCount;
}

bool NSPasteboard::setData(const Data& data, const PasteboardType& type) {
    std::lock_guard lock(_mutex);
    // A type written again keeps its first place in the order; only its value is replaced.
    if (!_contents.contains(type))
        _order.push_back(type);
    _contents[type] = data;
    return true;
}

bool NSPasteboard::setString(const std::string& string, const PasteboardType& type) {
    std::lock_guard lock(_mutex);
    if (!_contents.contains(type))
        _order.push_back(type);
    _contents[type] = string;
    return true;
}

bool NSPasteboard::setPropertyList(const PropertyListValue& plist, const PasteboardType& type) {
    std::lock_guard lock(_mutex);
    if (!_contents.contains(type))
        _order.push_back(type);
    _contents[type] = plist;
    return true;
}

// Adds to what is already held, without clearing first. The mutex is not recursive, and each
// setter locks it, so this method must not hold it itself.
bool NSPasteboard::writeObjects(const std::vector<::URL>& urls) {
    if (urls.empty())
        return false;
    const auto& first = urls.front();
    setString(first.absoluteString(), first.isFileURL() ? PasteboardType::fileURL : PasteboardType::URL);
    setPropertyList(PropertyListValue::Array{first.absoluteString(), ""}, PasteboardType::url);
    std::string lines;
    // Files are listed by path, other links by their full text: files /a and /b give "/a", a
    // newline, then "/b".
    for (const auto& url : urls)
        lines += (lines.empty() ? "" : "\n") + (url.isFileURL() ? url.path() : url.absoluteString());
    setString(lines, PasteboardType::string);
    return true;
}

std::optional<std::vector<NSPasteboard::PasteboardType>> NSPasteboard::types() const {
    std::lock_guard lock(_mutex);
    if (_order.empty())
        return std::nullopt;
    return _order;
}

std::optional<Data> NSPasteboard::data(const PasteboardType& type) const {
    std::lock_guard lock(_mutex);
    auto it = _contents.find(type);
    if (it == _contents.end())
        return std::nullopt;
    if (auto* data = std::get_if<Data>(&it->second))
        return *data;
    if (auto* text = std::get_if<std::string>(&it->second))
        return dataFromString(*text);
    // Only a property list can remain after the two checks above, so this get cannot throw.
    return PropertyListSerialization::data(std::get<PropertyListValue>(it->second));
}

std::optional<std::string> NSPasteboard::string(const PasteboardType& type) const {
    std::lock_guard lock(_mutex);
    auto it = _contents.find(type);
    if (it == _contents.end())
        return std::nullopt;
    if (auto* text = std::get_if<std::string>(&it->second))
        return *text;
    if (auto* data = std::get_if<Data>(&it->second))
        return stringFromData(*data);
    return std::nullopt;
}

std::optional<PropertyListValue> NSPasteboard::propertyList(const PasteboardType& type) const {
    std::lock_guard lock(_mutex);
    auto it = _contents.find(type);
    if (it == _contents.end())
        return std::nullopt;
    if (auto* plist = std::get_if<PropertyListValue>(&it->second))
        return *plist;
    // Text is wrapped as a string value and not parsed, even when it happens to be property-list
    // XML. Only stored bytes go through the parser.
    if (auto* text = std::get_if<std::string>(&it->second))
        return PropertyListValue(*text);
    try {
        return PropertyListSerialization::propertyList(std::get<Data>(it->second));
    } catch (const NSError&) {
        // Bytes that do not parse read the same as a type that is absent.
        return std::nullopt;
    }
}

std::string NSPasteboard::description() const {
    std::lock_guard lock(_mutex);
    std::string types;
    for (const auto& type : _order)
        types += (types.empty() ? "" : ", ") + type.rawValue;
    return fmt::format("<NSPasteboard \"{}\" changeCount {} types [{}]>", _name, _changeCount, types);
}

// Tries each form in turn, and a form that is present but does not parse as a link falls through
// to the next.
std::optional<URL> NSURLFromPasteboard(const NSPasteboard& pasteboard) {
    using Type = NSPasteboard::PasteboardType;
    if (auto plist = pasteboard.propertyList(Type::url)) {
        if (auto* array = plist->arrayValue(); array && !array->empty() && array->front().stringValue()) {
            const auto& text = *array->front().stringValue();
            std::optional<URL> base;
            // A missing, empty or unparsable base leaves this unset, and the text is then read on
            // its own.
            if (array->size() > 1 && array->at(1).stringValue() && !array->at(1).stringValue()->empty())
                base = URL::fromString(*array->at(1).stringValue());
            if (auto url = base ? URL::fromString(text, *base) : URL::fromString(text))
                return url;
        }
    }
    for (const auto& type : {Type::fileURL, Type::URL}) {
        if (auto text = pasteboard.string(type)) {
            // Drops trailing line ends and NULs: a link followed by CR, LF and NUL loses all
            // three. Characters inside the text stay. The view points into text, so it must not
            // outlive it.
            std::string_view trimmed = *text;
            while (!trimmed.empty() &&
                   (trimmed.back() == '\n' || trimmed.back() == '\r' || trimmed.back() == '\0'))
                trimmed.remove_suffix(1);
            if (auto url = URL::fromString(trimmed))
                return url;
        }
    }
    return std::nullopt;
}
