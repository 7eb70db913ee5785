// Any bytes, with any separator, either give a table or the reader's NSError.
#include <QXCore/QXCSVDocument.h>

#include <Foundation/StringEncoding.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The first byte holds the options, so without it there is nothing to read and size - 1 would
    // wrap.
    if (size == 0)
        return 0;
    std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    QXCSVDocument::Options options;
    // The low seven bits are the separator and the top bit means headerless: 0xAC gives a comma
    // and no header row.
    options.columnSeparator = static_cast<char>(data[0] & 0x7F);
    options.headerless = (data[0] & 0x80) != 0;
    auto text = stringByDecodingData(bytes);
    if (!text)
        return 0;
    try {
        auto document = QXCSVDocument::fromString(*text, options);
        for (auto& record : document.records()) {
            for (auto& name : document.columnNames()) {
                auto value = record[name];
                // A field is cut out of the text, so it can't be longer than the whole.
                if (value && value->size() > text->size())
                    std::abort();
            }
            (void)record["url"];
        }
    } catch (const NSError&) {
    }
    return 0;
}
