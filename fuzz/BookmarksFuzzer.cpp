// Any bytes as a browser's bookmarks file: the property-list reader gives a value or
// NSError, and every link the reading list yields is a lowercase web link.
#include "QXAppDelegate.h"

#include <Foundation/NSError.h>
#include <Foundation/PropertyList.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    PropertyListValue root;
    try {
        root = PropertyListSerialization::propertyList(Data(data, data + size));
    } catch (const NSError&) {
        return 0;
    }
    const auto* bookmarks = root.dictionaryValue();
    if (!bookmarks)
        return 0;
    if (auto urls = QXAppDelegate::_readingListURLs(*bookmarks))
        for (const auto& url : *urls)
            if (!url.absoluteString().starts_with("http"))
                std::abort();
    return 0;
}
