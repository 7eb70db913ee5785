#pragma once

#include <Foundation/URL.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The links of a site's page of search results: each http or https link once, in page
// order, with its text as title, the first image inside it as preview, and a duration
// from a <time> inside it (its datetime, "PT3M25S", or its text, "3:25") or from the
// link's data-duration (seconds). Where a page links one place twice (a thumbnail, then
// a title), the later links fill what the first lacks.
struct QXSearchResultsPage {
    struct Link {
        URL url;
        std::optional<std::string> title; // whitespace collapsed
        std::optional<URL> previewImageURL;
        std::optional<double> duration; // seconds
        friend bool operator==(const Link&, const Link&) = default;
    };
    std::vector<Link> links;

    static constexpr std::size_t maximumPageSize = 4 * 1024 * 1024;
    static constexpr std::size_t maximumNumberOfLinks = 10'000;
    static constexpr std::size_t maximumTitleLength = 1024;

    // Any bytes give an answer; relative links resolve against the page's URL or its first
    // <base href>.
    static QXSearchResultsPage parse(std::string_view body, std::optional<std::string_view> charset,
                                     const URL& pageURL);
    // "PT1H2M3S", "P0DT95S", "1:02:03", "4:05" or "95" as seconds; nothing for anything else.
    static std::optional<double> duration(std::string_view text);
};
