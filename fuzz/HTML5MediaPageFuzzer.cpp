// Any bytes as a web page, under one of a few declared charsets (the first byte picks
// it): the reader answers with at most its caps of sources and tracks, each an http or
// https link with a host, each link once, and a title in well-formed UTF-8.
#include "WebLinks.h"

#include <Foundation/StringEncoding.h>
#include <TavroCore/HTML5MediaPage.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const URL& pageURL = fuzzedPageURL();
    static constexpr const char* charsets[] = {nullptr,    "utf-8",   "windows-1252",      "shift_jis",
                                               "utf-16le", "gb18030", "x-no-such-charset", "ISO-8859-1"};
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto charset = takeCharset(body, charsets);
    auto page = HTML5MediaPage::parse(body, charset, pageURL);
    if (page.sources.size() > HTML5MediaPage::maximumNumberOfSources ||
        page.tracks.size() > HTML5MediaPage::maximumNumberOfTracks)
        std::abort();
    std::set<std::string> links;
    for (auto& source : page.sources)
        if (!isWebLink(source.url) || !links.insert(source.url.absoluteString()).second)
            std::abort();
    links.clear();
    for (auto& track : page.tracks)
        if (!isWebLink(track.url) || !links.insert(track.url.absoluteString()).second)
            std::abort();
    if (page.previewImageURL && !isWebLink(*page.previewImageURL))
        std::abort();
    if (page.title && (page.title->empty() || !platform::isValidUTF8(*page.title)))
        std::abort();
    return 0;
}
