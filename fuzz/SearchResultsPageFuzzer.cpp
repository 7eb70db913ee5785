// Any bytes as a site's page of search results, under one of a few declared charsets (the
// first byte picks it): the reader answers with at most its cap of links, each an http or
// https link with a host, each once, with titles in well-formed UTF-8 within their length
// and durations that are finite and not negative.
#include "WebLinks.h"

#include <Foundation/StringEncoding.h>
#include <TavroCore/QXSearchResultsPage.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const URL& pageURL = fuzzedPageURL();
    static constexpr const char* charsets[] = {nullptr, "utf-8", "windows-1252", "utf-16le",
                                               "x-no-such-charset"};
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto charset = takeCharset(body, charsets);
    auto page = QXSearchResultsPage::parse(body, charset, pageURL);
    if (page.links.size() > QXSearchResultsPage::maximumNumberOfLinks)
        std::abort();
    std::set<std::string> links;
    for (auto& link : page.links) {
        if (!isWebLink(link.url) || !links.insert(link.url.absoluteString()).second)
            std::abort();
        if (link.previewImageURL && !isWebLink(*link.previewImageURL))
            std::abort();
        if (link.title &&
            (link.title->empty() || link.title->size() > QXSearchResultsPage::maximumTitleLength ||
             !platform::isValidUTF8(*link.title)))
            std::abort();
        if (link.duration && (!std::isfinite(*link.duration) || *link.duration < 0))
            std::abort();
    }
    return 0;
}
