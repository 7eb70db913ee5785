#pragma once

#include <Foundation/URL.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a web page offers through its own media elements and its Open Graph tags: the
// files of its <video> and <audio> elements, their subtitle tracks, a preview image, a
// title and a duration. Links are absolute http or https URLs, each at most once.
struct HTML5MediaPage {
    struct Source {
        URL url;
        std::optional<std::string> mimeType; // the `type` without parameters, lower case
        std::string pathExtension;           // lower case; empty when the path has none
        std::optional<int> width;
        std::optional<int> height;
        std::optional<int> bitrate; // kbit/s
        bool isAudio = false;       // from an <audio> element
        friend bool operator==(const Source&, const Source&) = default;
    };

    struct Track {
        URL url;
        std::optional<std::string> language; // srclang
        std::optional<std::string> label;
        bool isCaptions = false; // kind "captions" rather than "subtitles"
        bool isDefault = false;
        friend bool operator==(const Track&, const Track&) = default;
    };

    // The media elements' files in document order, then the Open Graph videos. Empty when
    // the page embeds nothing usable, which is an answer rather than an error.
    std::vector<Source> sources;
    std::vector<Track> tracks;
    std::optional<URL> previewImageURL;
    std::optional<std::string> title; // whitespace collapsed
    std::optional<double> duration;   // seconds

    // Bytes of a page beyond this are not read, whatever the caller passes.
    static constexpr std::size_t maximumPageSize = 4 * 1024 * 1024;
    static constexpr std::size_t maximumNumberOfSources = 256;
    static constexpr std::size_t maximumNumberOfTracks = 64;

    // Reads one page: its body bytes, the charset of its Content-Type header if it named
    // one, and the page's own URL, against which relative links resolve (or against the
    // page's first <base href>). Any bytes at all give an answer; pages may be read on
    // several threads at once.
    static HTML5MediaPage parse(std::string_view body, std::optional<std::string_view> charset,
                                const URL& pageURL);

    // The page as UTF-8: a byte-order mark, else the header's charset, else a <meta>
    // declaration near the start, else UTF-8; what does not decode becomes U+FFFD.
    static std::string decodedText(std::string_view body, std::optional<std::string_view> charset);
};
