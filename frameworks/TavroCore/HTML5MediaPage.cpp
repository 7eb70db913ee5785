/*
 * Reads a page's media elements and Open Graph tags into one list of sources, one of tracks, and a
 * preview, title and duration. parse() lets the WebKit scanner find the resources and <meta> tags,
 * then feeds them to a Collector, which fills the page it refers to. Elements are visited first
 * and the metas handled in finish(), so element files come first and win over an Open Graph entry
 * with the same link. The helpers above the Collector turn loosely written attribute values into
 * numbers and give nothing when a value makes no sense.
 */
#include <TavroCore/HTML5MediaPage.h>

#include <Foundation/ASCII.h>
#include <QXCore/String+ASCII.h>
#include <WebKit/PageResources.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <unordered_set>

namespace {

using platform::isASCIIAlpha;
using platform::isASCIIWhitespace;

bool isDigit(char c) {
    return platform::isASCIIDigit(c);
}

// Text of nothing but whitespace counts as absent, so callers never store a blank value.
std::optional<std::string> nonEmpty(std::string_view text) {
    text = asciiTrimmed(text);
    if (text.empty())
        return std::nullopt;
    return std::string(text);
}

// A width or height as HTML reads one ("720", " 720px"); nothing for 0 or nonsense.
std::optional<int> dimension(std::string_view text) {
    while (!text.empty() && isASCIIWhitespace(text.front()))
        text.remove_prefix(1);
    if (text.starts_with('+'))
        text.remove_prefix(1);
    // Reading stops at the first character that is no digit, so "720px" gives 720 and "auto" gives
    // nothing.
    int value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) {
        // Six digits are the most accepted; a seventh refuses the whole value, which keeps it at
        // 999999 or less and clear of int overflow.
        if (digits == 6)
            return std::nullopt;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value == 0)
        return std::nullopt;
    return value;
}

// The whole text must be one number: "12.5" is read, while "12:30", " 12" and an empty text give
// nothing. from_chars also accepts "inf" and "nan", hence the check for a finite value.
std::optional<double> decimal(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) || value < 0)
        return std::nullopt;
    return value;
}

// A bit rate in kbit/s from "2500", "2500k", "2.5 Mbps".
std::optional<int> bitrate(std::string_view text) {
    auto value = asciiLowercased(asciiTrimmed(text));
    std::size_t numberEnd = 0;
    // Splits number from unit: "2.5 mbps" gives "2.5" and, once trimmed, "mbps", so 2.5 * 1000 =
    // 2500. A text such as "2.5.1" is taken whole here and then refused by decimal().
    while (numberEnd < value.size() && (isDigit(value[numberEnd]) || value[numberEnd] == '.'))
        ++numberEnd;
    auto number = decimal(std::string_view(value).substr(0, numberEnd));
    if (!number)
        return std::nullopt;
    auto unit = asciiTrimmed(std::string_view(value).substr(numberEnd));
    double factor;
    // A number without a unit is taken as kbit/s, so "2500" and "2500k" mean the same. An unknown
    // unit refuses the value instead of guessing a factor.
    if (unit.empty() || unit == "k" || unit == "kb" || unit == "kbps" || unit == "kbit" || unit == "kbit/s" ||
        unit == "kb/s")
        factor = 1;
    else if (unit == "m" || unit == "mb" || unit == "mbps" || unit == "mbit" || unit == "mbit/s" ||
             unit == "mb/s")
        factor = 1000;
    else
        return std::nullopt;
    double kilobits = std::round(*number * factor);
    // The upper bound also keeps the cast to int below within range.
    if (kilobits < 1 || kilobits > 10'000'000)
        return std::nullopt;
    return static_cast<int>(kilobits);
}

// Both are empty when a label names no size; a label such as "720p" gives a height alone.
struct LabelSize {
    std::optional<int> width, height;
};

// The picture size a quality label names: "720p", "1080", "HD 720", "4K", "1280x720".
// Numbers that carry another unit ("128 kbps", "60 fps") or belong to a word ("h264")
// are not heights.
LabelSize sizeFromLabel(std::string_view label) {
    auto text = asciiLowercased(label);
    auto isUnit = [](std::string_view word) {
        static constexpr std::string_view units[] = {
            "k",  "kb",  "kbps", "kbit", "kbits", "m", "mb",   "mbps", "mbit",   "mbits", "fps",
            "hz", "khz", "bit",  "bits", "bps",   "b", "kb/s", "mb/s", "kbit/s", "mbit/s"};
        return std::find(std::begin(units), std::end(units), word) != std::end(units);
    };
    // Moves `p` past the whole run of digits even when it refuses the number, so the caller can go
    // on from there without meeting the rest of it. A run of more than five digits is refused;
    // digits after the sixth are no longer added, so the value cannot overflow.
    auto readNumber = [&](std::size_t& p) -> std::optional<int> {
        int value = 0;
        std::size_t start = p;
        while (p < text.size() && isDigit(text[p])) {
            if (p - start < 6)
                value = value * 10 + (text[p] - '0');
            ++p;
        }
        if (p - start == 0 || p - start > 5)
            return std::nullopt;
        return value;
    };
    std::size_t p = 0;
    while (p < text.size()) {
        // A number may start only where no letter or digit stands before it. In "h264" the 2
        // follows a letter and the 6 and 4 follow digits, so the codec name yields nothing.
        if (!isDigit(text[p]) || (p > 0 && (isASCIIAlpha(text[p - 1]) || isDigit(text[p - 1])))) {
            ++p;
            continue;
        }
        auto value = readNumber(p);
        if (!value)
            continue;
        // "1280x720" or "1280 × 720"
        std::size_t q = p;
        while (q < text.size() && text[q] == ' ')
            ++q;
        // The multiplication sign takes two bytes in UTF-8, the letter x one. `afterTimes` stays
        // equal to `q` when neither is there.
        std::size_t afterTimes =
            text.compare(q, 2, "\xC3\x97") == 0 ? q + 2 : (q < text.size() && text[q] == 'x' ? q + 1 : q);
        if (afterTimes != q) {
            while (afterTimes < text.size() && text[afterTimes] == ' ')
                ++afterTimes;
            if (afterTimes < text.size() && isDigit(text[afterTimes])) {
                auto height = readNumber(afterTimes);
                // The scan moves past both numbers before they are judged, so that a ratio such as
                // "16x9" is dropped as a pair and its 9 is not read again as a number of its own.
                p = afterTimes;
                if (height && *value >= 100 && *height >= 100 && *height <= 8640)
                    return {*value, *height};
                continue;
            }
        }
        // "1080p60" gives 1080, as a digit may follow the p. A number out of range, as in "60p",
        // is skipped and the scan goes on.
        if (p < text.size() && (text[p] == 'p' || text[p] == 'i') &&
            (p + 1 == text.size() || !isASCIIAlpha(text[p + 1]))) {
            if (*value >= 100 && *value <= 8640)
                return {std::nullopt, *value};
            continue;
        }
        // Has to come before the unit check, whose list contains "k": "4k" is a picture size,
        // while "128k" falls through and is skipped there as a bit rate.
        if (p < text.size() && text[p] == 'k' && (p + 1 == text.size() || !isASCIIAlpha(text[p + 1]))) {
            if (*value == 4)
                return {std::nullopt, 2160};
            if (*value == 8)
                return {std::nullopt, 4320};
        }
        q = p;
        while (q < text.size() && text[q] == ' ')
            ++q;
        // The word after the number, with or without spaces between: for "128 kbps" it is "kbps",
        // a unit, so 128 is not taken for a height. The slash lets "kbit/s" be read as one word.
        std::size_t wordEnd = q;
        while (wordEnd < text.size() && (isASCIIAlpha(text[wordEnd]) || text[wordEnd] == '/'))
            ++wordEnd;
        if (wordEnd > q && isUnit(std::string_view(text).substr(q, wordEnd - q)))
            continue;
        // Letters attached to the number that form no known unit make it part of a name, so it is
        // skipped too.
        if (p < text.size() && isASCIIAlpha(text[p]))
            continue;
        // What is left is a bare number, as in "HD 720". The lower bound keeps small counts and
        // ratios out.
        if (*value >= 100 && *value <= 8640)
            return {std::nullopt, *value};
    }
    return {};
}

// An extension that is too long or holds anything but letters and digits is treated as none, so
// callers can compare or show the result without further checks.
std::string pathExtension(const URL& url) {
    auto extension = asciiLowercased(url.pathExtension());
    bool plain =
        !extension.empty() && extension.size() <= 16 &&
        std::all_of(extension.begin(), extension.end(), [](char c) { return isASCIIAlpha(c) || isDigit(c); });
    return plain ? extension : std::string();
}

// Parameters are cut off and case is dropped: "Video/MP4; codecs=avc1" becomes "video/mp4". A
// value without a slash, such as "mp4", is no MIME type and gives nothing, which leaves the format
// to the extension.
std::optional<std::string> mimeType(std::string_view type) {
    auto essence = asciiLowercased(asciiTrimmed(type.substr(0, type.find(';'))));
    if (essence.find('/') == std::string::npos)
        return std::nullopt;
    return essence;
}

// Open Graph describes one video with several properties in a row: its URL (and a
// secure one), then its type and size.
struct OpenGraphVideo {
    // The links given for this one video, in the order of their tags. finish() makes a source of
    // each, with the type and size they share.
    std::vector<std::string> links;
    // These record which properties the video already has, from which meta() decides whether the
    // next tag belongs to it or begins another video.
    bool hasURLProperty = false, hasSecureURL = false, hasDetails = false;
    std::optional<std::string> type;
    std::optional<int> width, height;
};

// Fills one HTML5MediaPage. visit() is to be called for every resource in document order and
// finish() once after them, since finish() relies on what the elements have already added.
class Collector {
public:
    explicit Collector(HTML5MediaPage& page, const URL& base) : _page(page), _base(base) {}

    void visit(const platform::PageResources::Resource& resource) {
        using Kind = platform::PageResources::Kind;
        switch (resource.kind) {
        case Kind::poster:
            // The first poster in the document is the preview; later ones are ignored.
            if (!_poster)
                _poster = resource.url;
            break;
        case Kind::video:
        case Kind::audio:
            addSource(resource, resource.kind == Kind::audio);
            break;
        case Kind::track:
            addTrack(resource);
            break;
        default:
            break;
        }
    }

    void finish(const platform::PageResources& resources) {
        for (auto& attributes : resources.metas)
            meta(attributes);
        // Videos can be added only now that all metas are read, because type and size follow the
        // link they describe.
        for (auto& video : _openGraphVideos) {
            // Such an entry links to a player page, not to a media file.
            if (video.type == "text/html")
                continue;
            // The limit is checked before each link is resolved, so a full list costs no further
            // URL work. A link that does not resolve is skipped.
            for (auto& link : video.links)
                if (auto url = _page.sources.size() < HTML5MediaPage::maximumNumberOfSources
                                   ? platform::PageResources::resolvedLink(link, _base)
                                   : std::nullopt)
                    add({*url, video.type, pathExtension(*url), video.width, video.height, std::nullopt,
                         false});
        }
        // An element's poster comes before the Open Graph image, whereas for the title the Open
        // Graph tag comes before the page's own.
        _page.previewImageURL = _poster ? _poster : _openGraphImage;
        _page.title = _openGraphTitle ? _openGraphTitle : resources.title;
    }

private:
    void addSource(const platform::PageResources::Resource& resource, bool isAudio) {
        if (_page.sources.size() >= HTML5MediaPage::maximumNumberOfSources)
            return;
        auto& attributes = resource.attributes;
        HTML5MediaPage::Source source{resource.url, std::nullopt, pathExtension(resource.url),
                                      std::nullopt, std::nullopt, std::nullopt,
                                      isAudio};
        if (auto type = attributes["type"])
            source.mimeType = mimeType(*type);
        if (auto width = attributes["width"])
            source.width = dimension(*width);
        if (auto height = attributes["height"])
            source.height = dimension(*height);
        // Explicit attributes come first; a label is consulted only when no usable height was
        // given. With res="720" the height becomes 720 and the width stays unknown.
        if (!isAudio && !source.height) {
            for (auto name : {"label", "res", "size", "data-res"}) {
                auto label = attributes[name];
                if (!label)
                    continue;
                auto size = sizeFromLabel(*label);
                // A label that names no size, such as "High", does not end the search: the next
                // attribute is tried.
                if (!size.height)
                    continue;
                source.height = size.height;
                if (!source.width)
                    source.width = size.width;
                break;
            }
        }
        // The first attribute with a readable value wins, so "bitrate" still serves when
        // "data-bitrate" holds nonsense.
        for (auto name : {"data-bitrate", "bitrate"})
            if (auto value = attributes[name]; value && !source.bitrate)
                source.bitrate = bitrate(*value);
        add(std::move(source));
    }

    // Both element files and Open Graph videos come through here, which is what keeps links unique
    // across the two. The first entry for a link stays as it is; a later one is dropped without
    // adding its details.
    void add(HTML5MediaPage::Source source) {
        if (_page.sources.size() >= HTML5MediaPage::maximumNumberOfSources ||
            !_sourceLinks.insert(source.url.absoluteString()).second)
            return;
        _page.sources.push_back(std::move(source));
    }

    void addTrack(const platform::PageResources::Resource& resource) {
        // A missing kind means subtitles; an unknown one means metadata.
        auto& attributes = resource.attributes;
        auto kind = attributes["kind"];
        auto kindName = kind ? asciiLowercased(asciiTrimmed(*kind)) : std::string("subtitles");
        // Chapters, descriptions and metadata are tracks too, but not text to show as subtitles.
        if (kindName != "subtitles" && kindName != "captions")
            return;
        if (_page.tracks.size() >= HTML5MediaPage::maximumNumberOfTracks ||
            !_trackLinks.insert(resource.url.absoluteString()).second)
            return;
        // The mere presence of `default` counts, whatever its value, as for any boolean attribute
        // in HTML.
        HTML5MediaPage::Track track{resource.url, std::nullopt, std::nullopt, kindName == "captions",
                                    attributes["default"].has_value()};
        if (auto language = attributes["srclang"])
            track.language = nonEmpty(*language);
        if (auto label = attributes["label"])
            track.label = platform::PageResources::collapsedWhitespace(*label);
        _page.tracks.push_back(std::move(track));
    }

    // Handles one <meta> tag. The tags must arrive in document order, because type, size and
    // further links attach to the video begun last. Title, image and duration keep the first value
    // found.
    void meta(const platform::PageResources::Attributes& attributes) {
        auto key = attributes["property"];
        // Some pages write Open Graph keys into `name` instead of `property`.
        if (!key)
            key = attributes["name"];
        auto content = attributes["content"];
        if (!key || !content)
            return;
        auto property = asciiLowercased(asciiTrimmed(*key));
        auto value = asciiTrimmed(*content);
        if (property == "og:title") {
            if (!_openGraphTitle)
                _openGraphTitle = platform::PageResources::collapsedWhitespace(value);
        } else if (property == "og:image" || property == "og:image:url" ||
                   property == "og:image:secure_url") {
            if (!_openGraphImage)
                _openGraphImage = platform::PageResources::resolvedLink(value, _base);
        } else if (property == "og:video:duration" || property == "video:duration") {
            if (!_page.duration)
                _page.duration = decimal(value);
        } else if (property == "og:video" || property == "og:video:url") {
            // og:video followed by og:video:url is one video described twice. A second
            // og:video:url, or one that comes after a type or size, begins the next video, and
            // og:video itself begins a new one each time.
            bool continues = !_openGraphVideos.empty() && property == "og:video:url" &&
                             !_openGraphVideos.back().hasURLProperty && !_openGraphVideos.back().hasDetails;
            if (!continues) {
                if (_openGraphVideos.size() >= HTML5MediaPage::maximumNumberOfSources)
                    return;
                _openGraphVideos.emplace_back();
            }
            auto& video = _openGraphVideos.back();
            video.links.emplace_back(value);
            video.hasURLProperty = video.hasURLProperty || property == "og:video:url";
        } else if (property == "og:video:secure_url") {
            // A secure link joins the current video unless that already has one, in which case it
            // begins another.
            if (_openGraphVideos.empty() || _openGraphVideos.back().hasSecureURL) {
                if (_openGraphVideos.size() >= HTML5MediaPage::maximumNumberOfSources)
                    return;
                _openGraphVideos.emplace_back();
            }
            auto& video = _openGraphVideos.back();
            video.links.emplace_back(value);
            video.hasSecureURL = true;
        } else if (property == "og:video:type" || property == "og:video:width" ||
                   property == "og:video:height") {
            // A type or size before any video has nothing to attach to and is dropped.
            if (_openGraphVideos.empty())
                return;
            auto& video = _openGraphVideos.back();
            // From here on the video's description has begun, so the next og:video:url is taken as
            // another video.
            video.hasDetails = true;
            if (property == "og:video:type")
                video.type = mimeType(value);
            else if (property == "og:video:width")
                video.width = dimension(value);
            else
                video.height = dimension(value);
        }
    }

    // References, not copies: the page and the base URL must outlive the collector, as they do in
    // parse().
    HTML5MediaPage& _page;
    const URL& _base;
    // The absolute links already taken, kept apart for sources and tracks, so that one link may
    // appear once in each list.
    std::unordered_set<std::string> _sourceLinks, _trackLinks;
    std::optional<std::string> _openGraphTitle;
    std::optional<URL> _poster, _openGraphImage;
    std::vector<OpenGraphVideo> _openGraphVideos;
};

} // namespace

HTML5MediaPage HTML5MediaPage::parse(std::string_view body, std::optional<std::string_view> charset,
                                     const URL& pageURL) {
    // Only the element kinds that the Collector handles are requested. The size limit applies
    // here, so a longer body is cut by the scan and not refused.
    platform::PageResources::Options options;
    options.maximumBytes = maximumPageSize;
    options.kinds = platform::PageResources::bit(platform::PageResources::Kind::video) |
                    platform::PageResources::bit(platform::PageResources::Kind::audio) |
                    platform::PageResources::bit(platform::PageResources::Kind::poster) |
                    platform::PageResources::bit(platform::PageResources::Kind::track);
    // Repeated and unwanted files must not crowd out the ones kept below.
    options.maximumResources = 1 << 16;
    options.findsLinks = false;
    auto resources = platform::PageResources::scan(body, charset, pageURL, options);

    HTML5MediaPage page;
    // Relative Open Graph links resolve against the scan's base URL, which may differ from
    // `pageURL` when the page sets its own base.
    Collector collector(page, resources.baseURL);
    for (auto& resource : resources.resources)
        collector.visit(resource);
    collector.finish(resources);
    return page;
}

std::string HTML5MediaPage::decodedText(std::string_view body, std::optional<std::string_view> charset) {
    return platform::PageResources::decodedText(body, charset);
}
