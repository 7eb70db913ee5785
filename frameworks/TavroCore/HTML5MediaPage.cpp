#include <TavroCore/HTML5MediaPage.h>

#include <QXCore/String+ASCII.h>
#include <TavroCore/QXHTMLReading.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gumbo.h>
#include <memory>
#include <unordered_set>

namespace {

constexpr auto attribute = &QXHTMLReading::attribute;
constexpr auto collapsedWhitespace = &QXHTMLReading::collapsedWhitespace;
constexpr auto isHTMLElement = &QXHTMLReading::isHTMLElement;
constexpr auto usableLink = &QXHTMLReading::usableLink;
using GumboTree = QXHTMLReading::Tree;

constexpr auto isASCIIAlpha = &QXHTMLReading::isASCIIAlpha;
constexpr auto isASCIIWhitespace = &QXHTMLReading::isASCIIWhitespace;
constexpr auto isDigit = &QXHTMLReading::isDigit;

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
    int value = 0;
    std::size_t digits = 0;
    while (digits < text.size() && isDigit(text[digits])) {
        if (digits == 6)
            return std::nullopt;
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0 || value == 0)
        return std::nullopt;
    return value;
}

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
    while (numberEnd < value.size() && (isDigit(value[numberEnd]) || value[numberEnd] == '.'))
        ++numberEnd;
    auto number = decimal(std::string_view(value).substr(0, numberEnd));
    if (!number)
        return std::nullopt;
    auto unit = asciiTrimmed(std::string_view(value).substr(numberEnd));
    double factor;
    if (unit.empty() || unit == "k" || unit == "kb" || unit == "kbps" || unit == "kbit" || unit == "kbit/s" ||
        unit == "kb/s")
        factor = 1;
    else if (unit == "m" || unit == "mb" || unit == "mbps" || unit == "mbit" || unit == "mbit/s" ||
             unit == "mb/s")
        factor = 1000;
    else
        return std::nullopt;
    double kilobits = std::round(*number * factor);
    if (kilobits < 1 || kilobits > 10'000'000)
        return std::nullopt;
    return static_cast<int>(kilobits);
}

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
        std::size_t afterTimes =
            text.compare(q, 2, "\xC3\x97") == 0 ? q + 2 : (q < text.size() && text[q] == 'x' ? q + 1 : q);
        if (afterTimes != q) {
            while (afterTimes < text.size() && text[afterTimes] == ' ')
                ++afterTimes;
            if (afterTimes < text.size() && isDigit(text[afterTimes])) {
                auto height = readNumber(afterTimes);
                p = afterTimes;
                if (height && *value >= 100 && *height >= 100 && *height <= 8640)
                    return {*value, *height};
                continue;
            }
        }
        if (p < text.size() && (text[p] == 'p' || text[p] == 'i') &&
            (p + 1 == text.size() || !isASCIIAlpha(text[p + 1]))) {
            if (*value >= 100 && *value <= 8640)
                return {std::nullopt, *value};
            continue;
        }
        if (p < text.size() && text[p] == 'k' && (p + 1 == text.size() || !isASCIIAlpha(text[p + 1]))) {
            if (*value == 4)
                return {std::nullopt, 2160};
            if (*value == 8)
                return {std::nullopt, 4320};
        }
        q = p;
        while (q < text.size() && text[q] == ' ')
            ++q;
        std::size_t wordEnd = q;
        while (wordEnd < text.size() && (isASCIIAlpha(text[wordEnd]) || text[wordEnd] == '/'))
            ++wordEnd;
        if (wordEnd > q && isUnit(std::string_view(text).substr(q, wordEnd - q)))
            continue;
        if (p < text.size() && isASCIIAlpha(text[p]))
            continue;
        if (*value >= 100 && *value <= 8640)
            return {std::nullopt, *value};
    }
    return {};
}

std::string pathExtension(const URL& url) {
    auto extension = asciiLowercased(url.pathExtension());
    bool plain =
        !extension.empty() && extension.size() <= 16 &&
        std::all_of(extension.begin(), extension.end(), [](char c) { return isASCIIAlpha(c) || isDigit(c); });
    return plain ? extension : std::string();
}

std::optional<std::string> mimeType(std::string_view type) {
    auto essence = asciiLowercased(asciiTrimmed(type.substr(0, type.find(';'))));
    if (essence.find('/') == std::string::npos)
        return std::nullopt;
    return essence;
}

bool isPicture(const GumboNode* node) {
    if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag != GUMBO_TAG_UNKNOWN ||
        node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
        return false;
    GumboStringPiece name = node->v.element.original_tag;
    gumbo_tag_from_original_text(&name);
    return std::string_view(name.data, name.length) == "picture";
}

enum class MediaContext { none, video, audio, picture };

// Calls `visit` for every node in document order, with the media element it lies in.
template <typename Visit> void forEachNode(const GumboOutput* output, Visit visit) {
    std::vector<std::pair<const GumboNode*, MediaContext>> pending;
    const GumboVector& top = output->document->v.document.children;
    for (unsigned i = top.length; i-- > 0;)
        pending.emplace_back(static_cast<const GumboNode*>(top.data[i]), MediaContext::none);
    while (!pending.empty()) {
        auto [node, context] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        if (!visit(node, context))
            return;
        auto inner = context;
        if (isHTMLElement(node, GUMBO_TAG_VIDEO))
            inner = MediaContext::video;
        else if (isHTMLElement(node, GUMBO_TAG_AUDIO))
            inner = MediaContext::audio;
        else if (isPicture(node))
            inner = MediaContext::picture;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), inner);
    }
}

// Open Graph describes one video with several properties in a row: its URL (and a
// secure one), then its type and size.
struct OpenGraphVideo {
    std::vector<std::string> links;
    bool hasURLProperty = false, hasSecureURL = false, hasDetails = false;
    std::optional<std::string> type;
    std::optional<int> width, height;
};

class Collector {
public:
    Collector(HTML5MediaPage& page, const URL& base) : _page(page), _base(base) {}

    void visit(const GumboNode* node, MediaContext context) {
        if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return;
        switch (node->v.element.tag) {
        case GUMBO_TAG_TITLE:
            if (!_documentTitle)
                _documentTitle = text(node);
            break;
        case GUMBO_TAG_META:
            meta(node);
            break;
        case GUMBO_TAG_VIDEO:
            if (!_poster)
                if (auto poster = attribute(node, "poster"))
                    _poster = usableLink(*poster, _base);
            addSource(node, false);
            break;
        case GUMBO_TAG_AUDIO:
            addSource(node, true);
            break;
        case GUMBO_TAG_SOURCE:
            if (context == MediaContext::video || context == MediaContext::audio)
                addSource(node, context == MediaContext::audio);
            break;
        case GUMBO_TAG_TRACK:
            if (context == MediaContext::video || context == MediaContext::audio)
                addTrack(node);
            break;
        default:
            break;
        }
    }

    void finish() {
        for (auto& video : _openGraphVideos) {
            if (video.type == "text/html")
                continue;
            for (auto& link : video.links)
                if (auto url = _page.sources.size() < HTML5MediaPage::maximumNumberOfSources
                                   ? usableLink(link, _base)
                                   : std::nullopt)
                    add({*url, video.type, pathExtension(*url), video.width, video.height, std::nullopt,
                         false});
        }
        _page.previewImageURL = _poster ? _poster : _openGraphImage;
        _page.title = _openGraphTitle ? _openGraphTitle : _documentTitle;
    }

private:
    static std::optional<std::string> text(const GumboNode* node) {
        std::string content;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(children.data[i]);
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                child->type == GUMBO_NODE_CDATA)
                content += child->v.text.text;
        }
        return collapsedWhitespace(content);
    }

    void addSource(const GumboNode* node, bool isAudio) {
        auto src = attribute(node, "src");
        if (!src || _page.sources.size() >= HTML5MediaPage::maximumNumberOfSources)
            return;
        auto url = usableLink(*src, _base);
        if (!url)
            return;
        HTML5MediaPage::Source source{
            *url, std::nullopt, pathExtension(*url), std::nullopt, std::nullopt, std::nullopt, isAudio};
        if (auto type = attribute(node, "type"))
            source.mimeType = mimeType(*type);
        if (auto width = attribute(node, "width"))
            source.width = dimension(*width);
        if (auto height = attribute(node, "height"))
            source.height = dimension(*height);
        if (!isAudio && !source.height) {
            for (auto name : {"label", "res", "size", "data-res"}) {
                auto label = attribute(node, name);
                if (!label)
                    continue;
                auto size = sizeFromLabel(*label);
                if (!size.height)
                    continue;
                source.height = size.height;
                if (!source.width)
                    source.width = size.width;
                break;
            }
        }
        for (auto name : {"data-bitrate", "bitrate"})
            if (auto value = attribute(node, name); value && !source.bitrate)
                source.bitrate = bitrate(*value);
        add(std::move(source));
    }

    void add(HTML5MediaPage::Source source) {
        if (_page.sources.size() >= HTML5MediaPage::maximumNumberOfSources ||
            !_sourceLinks.insert(source.url.absoluteString()).second)
            return;
        _page.sources.push_back(std::move(source));
    }

    void addTrack(const GumboNode* node) {
        // A missing kind means subtitles; an unknown one means metadata.
        auto kind = attribute(node, "kind");
        auto kindName = kind ? asciiLowercased(asciiTrimmed(*kind)) : std::string("subtitles");
        if (kindName != "subtitles" && kindName != "captions")
            return;
        auto src = attribute(node, "src");
        if (!src || _page.tracks.size() >= HTML5MediaPage::maximumNumberOfTracks)
            return;
        auto url = usableLink(*src, _base);
        if (!url || !_trackLinks.insert(url->absoluteString()).second)
            return;
        HTML5MediaPage::Track track{*url, std::nullopt, std::nullopt, kindName == "captions",
                                    attribute(node, "default").has_value()};
        if (auto language = attribute(node, "srclang"))
            track.language = nonEmpty(*language);
        if (auto label = attribute(node, "label"))
            track.label = collapsedWhitespace(*label);
        _page.tracks.push_back(std::move(track));
    }

    void meta(const GumboNode* node) {
        auto key = attribute(node, "property");
        if (!key)
            key = attribute(node, "name");
        auto content = attribute(node, "content");
        if (!key || !content)
            return;
        auto property = asciiLowercased(asciiTrimmed(*key));
        auto value = asciiTrimmed(*content);
        if (property == "og:title") {
            if (!_openGraphTitle)
                _openGraphTitle = collapsedWhitespace(value);
        } else if (property == "og:image" || property == "og:image:url" ||
                   property == "og:image:secure_url") {
            if (!_openGraphImage)
                _openGraphImage = usableLink(value, _base);
        } else if (property == "og:video:duration" || property == "video:duration") {
            if (!_page.duration)
                _page.duration = decimal(value);
        } else if (property == "og:video" || property == "og:video:url") {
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
            if (_openGraphVideos.empty())
                return;
            auto& video = _openGraphVideos.back();
            video.hasDetails = true;
            if (property == "og:video:type")
                video.type = mimeType(value);
            else if (property == "og:video:width")
                video.width = dimension(value);
            else
                video.height = dimension(value);
        }
    }

    HTML5MediaPage& _page;
    const URL& _base;
    std::unordered_set<std::string> _sourceLinks, _trackLinks;
    std::optional<std::string> _documentTitle, _openGraphTitle;
    std::optional<URL> _poster, _openGraphImage;
    std::vector<OpenGraphVideo> _openGraphVideos;
};

} // namespace

HTML5MediaPage HTML5MediaPage::parse(std::string_view body, std::optional<std::string_view> charset,
                                     const URL& pageURL) {
    body = body.substr(0, std::min(body.size(), maximumPageSize));
    GumboTree tree(boundedMarkup(decodedText(body, charset)));

    // The first <base href> decides the base of every link, also of those before it.
    URL base = pageURL;
    forEachNode(tree.output, [&](const GumboNode* node, MediaContext) {
        if (!isHTMLElement(node, GUMBO_TAG_BASE))
            return true;
        auto href = attribute(node, "href");
        if (!href)
            return true;
        if (auto resolved = usableLink(*href, pageURL))
            base = *resolved;
        return false;
    });

    HTML5MediaPage page;
    Collector collector(page, base);
    forEachNode(tree.output, [&](const GumboNode* node, MediaContext context) {
        collector.visit(node, context);
        return true;
    });
    collector.finish();
    return page;
}
