#include <TavroCore/HTML5MediaPage.h>

#include <QXCore/String+ASCII.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <gumbo.h>
#include <memory>
#include <unordered_set>

namespace {

constexpr std::size_t maximumLinkLength = 64 * 1024;

bool isASCIIWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

bool isASCIIAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::optional<std::string> collapsedWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isASCIIWhitespace(c)) {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    if (out.empty())
        return std::nullopt;
    return out;
}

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

bool isHTTPScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// An http or https link from an attribute, resolved against `base` as browsers do.
std::optional<URL> usableLink(std::string_view raw, const URL& base) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
        raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
        raw.remove_suffix(1);
    if (raw.empty() || raw.size() > maximumLinkLength)
        return std::nullopt;
    // A scheme of its own must be http or https; "javascript:", "data:" and the like are
    // refused before any work is spent on them.
    auto colon = raw.find(':');
    if (colon != std::string_view::npos && colon > 0 && isASCIIAlpha(raw[0]) &&
        raw.find_first_of("/?#") > colon) {
        auto scheme = raw.substr(0, colon);
        bool isScheme = std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return isASCIIAlpha(c) || isDigit(c) || c == '+' || c == '-' || c == '.';
        });
        if (isScheme && !isHTTPScheme(asciiLowercased(scheme)))
            return std::nullopt;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto c = static_cast<unsigned char>(raw[i]);
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        bool brokenEscape = c == '%' && (i + 2 >= raw.size() || !isHex(raw[i + 1]) || !isHex(raw[i + 2]));
        if (c <= 0x20 || c == 0x7f || brokenEscape) {
            text += '%';
            text += hex[c >> 4];
            text += hex[c & 15];
        } else {
            text += static_cast<char>(c);
        }
    }
    auto url = URL::fromString(text, base);
    if (!url || !isHTTPScheme(url->scheme()) || !url->host())
        return std::nullopt;
    return url;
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

std::optional<std::string_view> attribute(const GumboNode* node, const char* name) {
    if (auto* found = gumbo_get_attribute(&node->v.element.attributes, name))
        return std::string_view(found->value);
    return std::nullopt;
}

bool isHTMLElement(const GumboNode* node, GumboTag tag) {
    return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && node->v.element.tag == tag;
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

// gumbo frees a tree recursively; with every node moved up to the document first, that
// recursion is one level deep however deep the page was.
void flatten(GumboOutput* output) {
    std::vector<GumboNode*> nodes, pending;
    GumboVector& top = output->document->v.document.children;
    for (unsigned i = 0; i < top.length; ++i)
        pending.push_back(static_cast<GumboNode*>(top.data[i]));
    while (!pending.empty()) {
        auto* node = pending.back();
        pending.pop_back();
        nodes.push_back(node);
        if (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) {
            GumboVector& children = node->v.element.children;
            for (unsigned i = 0; i < children.length; ++i)
                pending.push_back(static_cast<GumboNode*>(children.data[i]));
            children.length = 0;
        }
    }
    // gumbo's default allocator is malloc, so the document's new list is freed with it.
    auto* data = static_cast<void**>(std::malloc(sizeof(void*) * std::max<std::size_t>(nodes.size(), 1)));
    if (!data)
        return;
    std::copy(nodes.begin(), nodes.end(), data);
    std::free(top.data);
    top.data = data;
    top.length = top.capacity = static_cast<unsigned>(nodes.size());
}

// The parsed tree, with the text it points into.
struct GumboTree {
    std::string markup;
    GumboOptions options = kGumboDefaultOptions;
    GumboOutput* output = nullptr;

    explicit GumboTree(std::string text) : markup(std::move(text)) {
        options.max_errors = 0;
        output = gumbo_parse_with_options(&options, markup.data(), markup.size());
    }
    ~GumboTree() {
        flatten(output);
        gumbo_destroy_output(&options, output);
    }
    GumboTree(const GumboTree&) = delete;
    GumboTree& operator=(const GumboTree&) = delete;
};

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
