#pragma once

#include <Foundation/Data.h>
#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

// A named store of typed contents that drags, copies and services hand over. Each type
// holds bytes, a text or a property list; a read converts between them (a text reads as
// its UTF-8 bytes, a property list as its XML form, bytes as a property list when they
// are one). Writing starts with clearContents(), which counts a change.
class NSPasteboard {
public:
    struct Name {
        std::string rawValue;
        friend bool operator==(const Name&, const Name&) = default;
        friend auto operator<=>(const Name&, const Name&) = default;

        static inline const std::string general = "Apple CFPasteboard general";
        static inline const std::string drag = "Apple CFPasteboard drag";
    };

    struct PasteboardType {
        std::string rawValue;
        friend bool operator==(const PasteboardType&, const PasteboardType&) = default;
        friend auto operator<=>(const PasteboardType&, const PasteboardType&) = default;

        // Plain text, UTF-8.
        static const PasteboardType string;
        // A link as text.
        static const PasteboardType URL;
        // A file:// link as text.
        static const PasteboardType fileURL;
        // The older link type that drop targets taking links also register: a property-list
        // array of the link text and the text of its base (empty when it has none).
        static const PasteboardType url;
    };

    static const std::shared_ptr<NSPasteboard>& general();
    // The one pasteboard of that name in the process.
    static std::shared_ptr<NSPasteboard> withName(const std::string& name);
    static std::shared_ptr<NSPasteboard> withUniqueName();
    // The pasteboard of the drag in progress.
    static std::shared_ptr<NSPasteboard> dragging() { return withName(Name::drag); }

    const std::string& name() const { return _name; }
    std::int64_t changeCount() const;

    // Empties the pasteboard; returns the new change count.
    std::int64_t clearContents();
    bool setData(const Data& data, const PasteboardType& type);
    bool setString(const std::string& string, const PasteboardType& type);
    bool setPropertyList(const PropertyListValue& plist, const PasteboardType& type);
    // Writes links as the system does: the first as URL (or fileURL) and as the older
    // link type, and its text as plain string; later links only as their text lines.
    bool writeObjects(const std::vector<::URL>& urls);

    // The types held, in the order first written; nothing when the pasteboard is empty.
    std::optional<std::vector<PasteboardType>> types() const;
    std::optional<Data> data(const PasteboardType& type) const;
    // Text content as it is, bytes when they are UTF-8; nothing for a property list.
    std::optional<std::string> string(const PasteboardType& type) const;
    std::optional<PropertyListValue> propertyList(const PasteboardType& type) const;

    // The pasteboard without its content: name, change count and types.
    std::string description() const;

    explicit NSPasteboard(std::string name);

private:
    using Content = std::variant<Data, std::string, PropertyListValue>;
    mutable std::mutex _mutex;
    std::string _name;
    std::int64_t _changeCount = 0;
    std::vector<PasteboardType> _order;
    std::map<PasteboardType, Content> _contents;
};

// The one link on a pasteboard, as AppKit's URL-from-pasteboard reads it: the older link
// type (its text resolved against its base), else a file link, else a link; nothing when
// none of them holds a link.
std::optional<URL> NSURLFromPasteboard(const NSPasteboard& pasteboard);
