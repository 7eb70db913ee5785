/*
 * Maps between type identifiers, MIME types and filename extensions. A small table names the known
 * types, and GIO answers for the rest and decides which type is a kind of another. Lookups by
 * extension or identifier end in fromMIMEType() unless the table has the identifier itself. A type
 * outside the table uses its MIME type as its identifier, so conforms() can still pass it to GIO.
 */
#include <UniformTypeIdentifiers/UTType.h>

#include <gio/gio.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <memory>
#include <string>
#include <utility>

namespace {

// The views point at string literals, so the table can be constexpr and its rows never dangle.
// Lookups take the first matching row.
struct Declared {
    std::string_view identifier;
    std::string_view mimeType;
    std::string_view filenameExtension;
};

// The system's identifiers of the types this program names; the rest go by MIME type.
constexpr std::array declared{
    Declared{"public.data", "application/octet-stream", ""},
    Declared{"public.text", "text/plain", "txt"},
    Declared{"public.plain-text", "text/plain", "txt"},
    Declared{"public.jpeg", "image/jpeg", "jpeg"},
    Declared{"public.json", "application/json", "json"},
    Declared{"public.xml", "application/xml", "xml"},
    Declared{"public.comma-separated-values-text", "text/csv", "csv"},
    Declared{"com.apple.property-list", "application/x-plist", "plist"},
    Declared{"public.png", "image/png", "png"},
    Declared{"public.mpeg-4", "video/mp4", "mp4"},
    Declared{"public.html", "text/html", "html"},
};

// GIO returns strings that the caller must release with g_free, which GText does on every return
// path.
struct GFreeDeleter {
    void operator()(gchar* text) const { g_free(text); }
};
using GText = std::unique_ptr<gchar, GFreeDeleter>;

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a plain
// char can hold for bytes above 127.
std::string lowercased(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

// GIO names content types by MIME type on this system; the conversions keep it so.
std::string mimeTypeOfContentType(const gchar* contentType) {
    // Without a MIME type the content type's own name stands in, so the result is usable either
    // way. The argument must not be null.
    GText mime(g_content_type_get_mime_type(contentType));
    return mime ? std::string(mime.get()) : std::string(contentType);
}

} // namespace

// These repeat rows of the table. The identifiers must stay the same in both, because conforms()
// compares them as text.
const UTType UTType::data{"public.data", "application/octet-stream", ""};
const UTType UTType::text{"public.text", "text/plain", "txt"};
const UTType UTType::plainText{"public.plain-text", "text/plain", "txt"};
const UTType UTType::jpeg{"public.jpeg", "image/jpeg", "jpeg"};
const UTType UTType::json{"public.json", "application/json", "json"};
const UTType UTType::xml{"public.xml", "application/xml", "xml"};
const UTType UTType::commaSeparatedText{"public.comma-separated-values-text", "text/csv", "csv"};
const UTType UTType::propertyList{"com.apple.property-list", "application/x-plist", "plist"};

// Two rows have text/plain; public.text is skipped, so that MIME type gives public.plain-text. A
// given extension beats the row's: image/jpeg with "jpg" gives public.jpeg with "jpg", and with an
// empty one "jpeg".
UTType UTType::fromMIMEType(const std::string& mimeType, std::string filenameExtension) {
    for (const auto& type : declared)
        if (type.mimeType == mimeType && type.identifier != "public.text")
            return UTType(std::string(type.identifier), mimeType,
                          filenameExtension.empty() ? std::string(type.filenameExtension)
                                                    : filenameExtension);
    // No row matches, so image/gif becomes a type whose identifier is image/gif.
    return UTType(mimeType, mimeType, std::move(filenameExtension));
}

std::optional<UTType> UTType::typeWithFilenameExtension(std::string_view filenameExtension,
                                                        const UTType& conformingTo) {
    // A slash would make the name built below read as a path with a different last part.
    if (filenameExtension.empty() || filenameExtension.find('/') != std::string_view::npos)
        return std::nullopt;
    // GIO guesses from a whole filename, so "JPG" is asked as "file.jpg". No data is passed and no
    // file is opened.
    auto name = "file." + lowercased(filenameExtension);
    // An extension that several types share (".json") is uncertain; the first one stands.
    GText guessed(g_content_type_guess(name.c_str(), nullptr, 0, nullptr));
    // GIO answers an extension it does not know with its unknown type, which counts as no result
    // here rather than as public.data.
    if (!guessed || g_content_type_is_unknown(guessed.get()))
        return std::nullopt;
    auto type = fromMIMEType(mimeTypeOfContentType(guessed.get()), lowercased(filenameExtension));
    if (!type.conforms(conformingTo))
        return std::nullopt;
    return type;
}

// Table identifiers are tried first; anything else must look like a MIME type. So "public.png"
// comes from its row, "image/gif" goes through GIO, and an unlisted name without a slash gives
// nullopt.
std::optional<UTType> UTType::typeWithIdentifier(std::string_view identifier) {
    for (const auto& type : declared)
        if (type.identifier == identifier)
            return UTType(std::string(type.identifier), std::string(type.mimeType),
                          std::string(type.filenameExtension));
    if (identifier.find('/') == std::string_view::npos)
        return std::nullopt;
    std::string mimeType(identifier);
    GText contentType(g_content_type_from_mime_type(mimeType.c_str()));
    if (!contentType || g_content_type_is_unknown(contentType.get()))
        return std::nullopt;
    // With no extension to pass on, a matching row supplies its own; otherwise it stays empty.
    return fromMIMEType(mimeType, {});
}

bool UTType::conforms(const UTType& other) const {
    // rfind from position 0 is a prefix test. So image/png conforms to public.data, but
    // inode/directory, which is not file content, does not.
    if (other._identifier == _identifier || other._identifier == "public.data")
        return _mimeType.rfind("inode/", 0) != 0;
    // GIO counts every text/ type as a kind of text/plain, so text/csv conforms to public.text.
    if (other._identifier == "public.text")
        return g_content_type_is_a(_mimeType.c_str(), "text/plain");
    // The relation runs one way: this type must be the same as the other or a subtype of it.
    return g_content_type_is_a(_mimeType.c_str(), other._mimeType.c_str());
}
