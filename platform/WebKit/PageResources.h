#pragma once

#include <Foundation/URL.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// What a web page names, found the way a browser builds the page: the resources it would
// load with their kinds, the links it offers, its <meta> elements, its title and its
// refresh. Links are absolute http or https URLs, resolved against the page's first
// <base href> or else the page's own URL. Any bytes give an answer in bounded work, and
// pages may be read on several threads at once.
struct PageResources {
    enum class Kind : unsigned {
        image,      // <img>: its srcset's 1x candidate, else its src
        video,      // <video src>, a <source> inside a <video>
        audio,      // <audio src>, a <source> inside an <audio>
        poster,     // <video poster>
        track,      // a <track> of any kind inside a media element
        frame,      // <iframe src>
        stylesheet, // <link rel=stylesheet>
        icon,       // <link rel=icon>
        preload,    // <link rel=preload>
        media,      // a video or audio file named in another attribute or an inline script
        playlist,   // an HLS or DASH playlist named that way
        subtitle,   // a subtitle file named that way
    };
    static constexpr std::uint32_t bit(Kind kind) { return 1u << static_cast<unsigned>(kind); }
    static constexpr std::uint32_t allKinds = (1u << (static_cast<unsigned>(Kind::subtitle) + 1)) - 1;

    // Attributes of one element as the page gives them (character references decoded), by
    // lower-case name; only those that readers look at are kept.
    struct Attributes {
        std::vector<std::pair<std::string, std::string>> list;
        std::optional<std::string_view> operator[](std::string_view name) const;
    };
    struct Resource {
        URL url;
        Kind kind;
        Attributes attributes;
    };
    struct Link {
        URL url;
        std::string target; // as written; empty for none
    };
    struct Refresh {
        double delay = 0;       // seconds
        std::optional<URL> url; // none: the page itself
    };

    struct Options {
        std::size_t maximumBytes = 16 * 1024 * 1024; // of the body; the rest is not read
        std::uint32_t kinds = allKinds;              // what is searched for
        std::size_t maximumResources = 8000;         // of those kinds, in document order
        bool findsLinks = true;
        std::size_t maximumLinks = 2000;
    };

    // In document order. An element that names one URL twice, or two elements of one kind
    // with the same URL, are each listed; unusable links (another scheme, no host) are not.
    std::vector<Resource> resources;
    std::vector<Link> links;
    std::vector<Attributes> metas;
    std::optional<std::string> title; // whitespace collapsed; none when empty
    std::optional<Refresh> refresh;   // of the first <meta http-equiv=refresh> that is valid
    URL baseURL;                      // what relative links resolve against

    // Reads one page: its body bytes, the charset of its Content-Type header if it named
    // one, and the page's own URL.
    static PageResources scan(std::string_view body, std::optional<std::string_view> charset,
                              const URL& pageURL, const Options& options);

    // An http or https link as an attribute writes it, resolved against `base` as browsers
    // do; nothing for other schemes or links without a host.
    static std::optional<URL> resolvedLink(std::string_view raw, const URL& base);

    // The kind of a file by the extension of its URL's path: media, playlist or subtitle.
    static std::optional<Kind> referencedKind(const URL& url);

    // Runs of ASCII whitespace as one space, none at the ends; none when nothing is left.
    static std::optional<std::string> collapsedWhitespace(std::string_view text);

    // Calls `found` with each quoted string of a script or JSON text that could name a
    // file, its escapes undone.
    static void forEachStringLiteral(std::string_view text, const std::function<void(std::string)>& found);
    // Whether text could hold a link to a media, playlist or subtitle file: a cheap test
    // before anything is decoded or resolved.
    static bool mayNameReferencedFile(std::string_view text);

    // The page as UTF-8: a byte-order mark, else the header's charset, else a <meta>
    // declaration near the start, else UTF-8; what does not decode becomes U+FFFD.
    static std::string decodedText(std::string_view body, std::optional<std::string_view> charset);

    // What a reader of its own keeps of a page rewritten for the HTML parser, besides the
    // structure the bounding needs and the media, <picture>, <meta>, <base> and <title>
    // elements.
    struct MarkupProfile {
        std::vector<std::string_view> elements;   // lower case; written with what they hold
        std::vector<std::string_view> attributes; // lower case, at most 32; on written elements
        bool keepsText = false;                   // the text between tags
    };
    // The page (decoded text) as markup whose nesting and size the HTML parser handles in
    // bounded time and depth (see the definition), for HTMLTree.
    static std::string boundedMarkup(std::string_view html, const MarkupProfile& profile);

private:
    // The markup the walk needs, in a form whose nesting and size the HTML parser handles
    // in bounded time (see the definition).
    static std::string boundedMarkup(std::string_view html, const Options& options);
};

} // namespace platform
