// Any bytes as a web page, with every kind asked for and small caps (the first byte picks
// a charset and the caps): the answer keeps to its caps, every link is http or https with
// a host, a refresh waits a finite, non-negative time, and the title is well-formed UTF-8.
#include "WebLinks.h"

#include <Foundation/StringEncoding.h>
#include <WebKit/PageResources.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const URL& pageURL = fuzzedPageURL();
    static constexpr const char* charsets[] = {nullptr, "utf-8", "windows-1252", "shift_jis"};
    std::string_view body(reinterpret_cast<const char*>(data), size);
    platform::PageResources::Options options;
    std::optional<std::string_view> charset;
    if (!body.empty()) {
        auto first = static_cast<unsigned char>(body.front());
        if (auto name = charsets[first % std::size(charsets)])
            charset = name;
        options.maximumResources = 1 + (first >> 2) % 16;
        options.maximumLinks = 1 + (first >> 4);
        body.remove_prefix(1);
    }
    auto page = platform::PageResources::scan(body, charset, pageURL, options);
    if (page.resources.size() > options.maximumResources || page.links.size() > options.maximumLinks)
        std::abort();
    for (auto& resource : page.resources)
        if (!isWebLink(resource.url) || static_cast<unsigned>(resource.kind) > 11)
            std::abort();
    for (auto& link : page.links)
        if (!isWebLink(link.url))
            std::abort();
    if (!isWebLink(page.baseURL))
        std::abort();
    if (page.refresh && (!std::isfinite(page.refresh->delay) || page.refresh->delay < 0 ||
                         (page.refresh->url && !isWebLink(*page.refresh->url))))
        std::abort();
    if (page.title && (page.title->empty() || !platform::isValidUTF8(*page.title)))
        std::abort();
    return 0;
}
