#pragma once

#include <Foundation/URL.h>
#include <TavroCore/HTML5MediaPage.h>
#include <TavroCore/QXError.h>

#include <optional>
#include <string>
#include <vector>

// What a link that does not name a file leads to, found by one bounded request: a page
// whose media elements embed something to download, a media file the server sends as
// such, or nothing the engine can download. The answers are kept for a while, so that the
// download made from a page reads it without asking again, and so that the engine can say
// what a link is without waiting for the network.
struct QXLinkProbe {
    enum class Kind { page, media, none };
    struct Result {
        Kind kind = Kind::none;
        HTML5MediaPage page;                    // for a page
        std::optional<std::string> contentType; // without parameters
        std::optional<QXError> error;           // the request failed
    };

    // Asks the server (blocks: at most 10 s, 4 MiB of body) and keeps the answer. Cookies
    // (a page's cookie string) go to the link's own host only.
    static Result probe(const URL& url, const std::optional<std::string>& cookies = std::nullopt);
    // Several links, up to 8 at once; the answers in the links' order.
    static std::vector<Result> probe(const std::vector<URL>& urls,
                                     const std::vector<std::optional<std::string>>& cookies = {});
    // An answer kept from an earlier probe; never blocks.
    static std::optional<Result> cachedResult(const URL& url);
    static void forget(const URL& url);

    static constexpr std::size_t maximumParallelProbes = 8;
};
