#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

// A file type, known by its uniform type identifier. Types that the system declares
// carry their usual identifiers ("public.jpeg"); every other type comes from the shared
// MIME database and is identified by its MIME type.
class UTType {
public:
    static const UTType data;
    static const UTType text;
    static const UTType plainText;
    static const UTType jpeg;
    static const UTType json;
    static const UTType xml;
    static const UTType commaSeparatedText;
    static const UTType propertyList;

    // The type of files with this extension (no dot, any case) that conforms to
    // `conformingTo`; nothing when the MIME database knows no such type.
    static std::optional<UTType> typeWithFilenameExtension(std::string_view filenameExtension,
                                                           const UTType& conformingTo = data);
    // The type with this identifier or MIME type; nothing when neither is known.
    static std::optional<UTType> typeWithIdentifier(std::string_view identifier);

    const std::string& identifier() const { return _identifier; }
    const std::string& preferredMIMEType() const { return _mimeType; }
    // Without the dot: the one the type was found by, else the usual one; empty when
    // unknown.
    const std::string& preferredFilenameExtension() const { return _filenameExtension; }
    // Whether this type is `other` or one of its kinds (JPEG conforms to data).
    bool conforms(const UTType& other) const;

    bool operator==(const UTType& other) const { return _identifier == other._identifier; }

private:
    UTType(std::string identifier, std::string mimeType, std::string filenameExtension)
        : _identifier(std::move(identifier)), _mimeType(std::move(mimeType)),
          _filenameExtension(std::move(filenameExtension)) {}
    static UTType fromMIMEType(const std::string& mimeType, std::string filenameExtension);

    std::string _identifier;
    std::string _mimeType;
    std::string _filenameExtension;
};
