#pragma once

#include <Foundation/Data.h>
#include <Foundation/NSObject.h>
#include <Foundation/PropertyList.h>
#include <Foundation/URL.h>

#include <memory>
#include <optional>
#include <string>

// A file that an intent carries: a location, or contents of their own.
class INFile : public NSObject {
public:
    static std::shared_ptr<INFile> fileWithFileURL(const URL& fileURL,
                                                   std::optional<std::string> filename = std::nullopt,
                                                   std::optional<std::string> typeIdentifier = std::nullopt);
    static std::shared_ptr<INFile> fileWithData(Data data, std::string filename,
                                                std::optional<std::string> typeIdentifier = std::nullopt);

    // Nothing for a file made from contents.
    const std::optional<URL>& fileURL() const { return _fileURL; }
    // The given name, else the location's last component.
    const std::string& filename() const { return _filename; }
    const Data& data() const { return _data; }
    const std::optional<std::string>& typeIdentifier() const { return _typeIdentifier; }

    // How an intent's parameter holds the file: {"fileURL", "filename", "typeIdentifier"}
    // or {"data", "filename", …}; fromPropertyList gives nothing for anything else.
    PropertyListValue propertyListRepresentation() const;
    static std::shared_ptr<INFile> fromPropertyList(const PropertyListValue& value);

    struct Token {};
    explicit INFile(Token) {}

private:
    std::optional<URL> _fileURL;
    std::string _filename;
    Data _data;
    std::optional<std::string> _typeIdentifier;
};
