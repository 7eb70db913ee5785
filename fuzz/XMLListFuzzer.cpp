// Any bytes as an XML link list: the reader gives entries or NSError, and every entry
// keeps the record rules.
#include "ui/import/ImportFromFileViewController.h"

#include <Foundation/XMLDocument.h>

#include <cstddef>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = "/tmp/tavro-fuzz-" + std::to_string(::getpid()) + ".xml";
    // A plain write: the atomic one syncs to disk, which would slow fuzzing a hundredfold.
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
        std::fwrite(data, 1, size, file);
        std::fclose(file);
    }
    auto url = URL::fileURL(path);
    try {
        for (auto& entry : ImportFromFileViewController::Parser{url}._importsInXML(url)) {
            if (entry.title.empty())
                std::abort();
            (void)ImportFromFileViewController::isAcceptableDestinationPath(entry.customPath.value_or(""));
        }
    } catch (const NSError&) {
    }
    // The document itself, strict and through another query.
    try {
        auto document = XMLDocument::fromData(std::string_view(reinterpret_cast<const char*>(data), size),
                                              XMLDocument::none);
        for (auto& node : document.nodes("//*"))
            (void)node.stringValue();
    } catch (const NSError&) {
    }
    return 0;
}
