/*
 * Makes file values from a location or from bytes and converts them to and from a property-list
 * dictionary. Both directions let the location decide the form: bytes are written or read when
 * there is none. Reading goes through the same two factories, so their defaults apply to decoded
 * files too.
 */
#include <Intents/INFile.h>

std::shared_ptr<INFile> INFile::fileWithFileURL(const URL& fileURL, std::optional<std::string> filename,
                                                std::optional<std::string> typeIdentifier) {
    auto file = std::make_shared<INFile>(Token{});
    file->_fileURL = fileURL;
    file->_filename = filename.value_or(fileURL.lastPathComponent());
    file->_typeIdentifier = std::move(typeIdentifier);
    return file;
}

std::shared_ptr<INFile> INFile::fileWithData(Data data, std::string filename,
                                             std::optional<std::string> typeIdentifier) {
    auto file = std::make_shared<INFile>(Token{});
    file->_data = std::move(data);
    file->_filename = std::move(filename);
    file->_typeIdentifier = std::move(typeIdentifier);
    return file;
}

PropertyListValue INFile::propertyListRepresentation() const {
    PropertyListValue::Dictionary values{{"filename", _filename}};
    if (_fileURL)
        values.emplace("fileURL", _fileURL->absoluteString());
    else
        values.emplace("data", _data);
    if (_typeIdentifier)
        values.emplace("typeIdentifier", *_typeIdentifier);
    return values;
}

std::shared_ptr<INFile> INFile::fromPropertyList(const PropertyListValue& value) {
    auto values = value.dictionaryValue();
    if (!values)
        return nullptr;
    // A missing key and a value that is not text both read as nothing.
    auto text = [&](const char* key) -> std::optional<std::string> {
        auto found = values->find(key);
        if (found == values->end() || !found->second.stringValue())
            return std::nullopt;
        return *found->second.stringValue();
    };
    auto typeIdentifier = text("typeIdentifier");
    if (auto location = text("fileURL")) {
        auto url = URL::fromString(*location);
        // A location that does not parse gives null even if "data" is present. A missing filename
        // is passed on as nothing, so the factory takes the location's last component.
        return url ? fileWithFileURL(*url, text("filename"), typeIdentifier) : nullptr;
    }
    auto data = values->find("data");
    if (data == values->end() || !data->second.dataValue())
        return nullptr;
    // Contents have no location to name them, so a missing filename becomes empty text.
    return fileWithData(*data->second.dataValue(), text("filename").value_or(""), typeIdentifier);
}
