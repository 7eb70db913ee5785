/*
 * Turns the bytes of one page into the lists in PageResources. The entry point, scan, cuts the
 * body to the byte cap, decodes it, rewrites it as bounded markup and parses that into an
 * HTMLTree, which it walks twice. The first walk settles the base URL; the second feeds nodes to a
 * Collector, which must not start earlier because it resolves links as it meets them. Media, title
 * and meta elements are read directly, while images, frames, links and loose references arrive as
 * x-found elements whose "what" attribute selects the handling. URLs from both routes pass through
 * resolvedLink before they are listed.
 */
#include <WebKit/PageResources.h>

#include <Foundation/ASCII.h>
#include <WebKit/HTMLTree.h>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace platform {

namespace {

// Measured in bytes after trimming. resolvedLink refuses longer links, and mayNameReferencedFile
// turns down longer texts before searching them.
constexpr std::size_t maximumLinkLength = 64 * 1024;
// How far behind its opening quote the closing one may stand, in source bytes. This bounds what
// one unmatched quote can cost in forEachStringLiteral.
constexpr std::size_t maximumLiteralLength = 4 * 1024;
constexpr std::size_t maximumMetas = 4096;

bool isHex(char c) {
    return isASCIIDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool isHTTPScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

// The kind of a file by its path extension (lower case).
std::optional<PageResources::Kind> kindForExtension(std::string_view extension) {
    using Kind = PageResources::Kind;
    static constexpr std::string_view media[] = {"mp4", "m4v", "m4a", "mov", "webm", "mkv", "ogv",
                                                 "oga", "ogg", "mp3", "aac", "flac", "wav", "opus"};
    static constexpr std::string_view playlists[] = {"m3u8", "mpd"};
    static constexpr std::string_view subtitles[] = {"vtt", "srt", "ttml", "dfxp"};
    // The comparison is exact, so callers lower-case the extension first.
    auto in = [&](const auto& list) {
        return std::find(std::begin(list), std::end(list), extension) != std::end(list);
    };
    if (in(media))
        return Kind::media;
    if (in(playlists))
        return Kind::playlist;
    if (in(subtitles))
        return Kind::subtitle;
    return std::nullopt;
}

} // namespace

std::optional<std::string> PageResources::collapsedWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isASCIIWhitespace(c)) {
            // A space is only noted here and written once another character follows, so runs
            // shrink to one and both ends stay bare: " a \n b " becomes "a b".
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

namespace {

constexpr auto attribute = &HTMLTree::attribute;
constexpr auto isHTMLElement = &HTMLTree::isHTMLElement;

// Gumbo gives tags it does not know one shared tag value, so the name has to come from the source
// text. The call below narrows a local copy of that slice from the whole tag to its name, leaving
// the node unchanged. The slice points into the parsed markup, which must therefore still be
// alive.
bool isUnknownElementNamed(const GumboNode* node, std::string_view name, bool htmlOnly) {
    if (node->type != GUMBO_NODE_ELEMENT || node->v.element.tag != GUMBO_TAG_UNKNOWN ||
        (htmlOnly && node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML))
        return false;
    GumboStringPiece original = node->v.element.original_tag;
    gumbo_tag_from_original_text(&original);
    return equalsIgnoringASCIICase(std::string_view(original.data, original.length), name);
}

enum class MediaContext { none, video, audio, picture };

// Calls `visit` for every node in document order, with the media element it lies in.
template <typename Visit> void forEachNode(const GumboNode* document, Visit visit) {
    // An explicit stack replaces recursion, so deep nesting uses heap rather than call stack.
    // Children are pushed last to first, which makes the first child come off next and keeps
    // document order.
    std::vector<std::pair<const GumboNode*, MediaContext>> pending;
    const GumboVector& top = document->v.document.children;
    for (unsigned i = top.length; i-- > 0;)
        pending.emplace_back(static_cast<const GumboNode*>(top.data[i]), MediaContext::none);
    while (!pending.empty()) {
        auto [node, context] = pending.back();
        pending.pop_back();
        // Text and comments have no element data, so reading v.element below would be invalid for
        // them. Template nodes do have it and are walked like elements.
        if (node->type != GUMBO_NODE_ELEMENT && node->type != GUMBO_NODE_TEMPLATE)
            continue;
        // False ends the whole walk, not just this subtree.
        if (!visit(node, context))
            return;
        // The visitor got the context of the node's ancestors; the node's own effect starts with
        // its children. The nearest media ancestor wins, so a source in a picture inside a video
        // counts as picture, while a plain div in between changes nothing.
        auto inner = context;
        if (isHTMLElement(node, GUMBO_TAG_VIDEO))
            inner = MediaContext::video;
        else if (isHTMLElement(node, GUMBO_TAG_AUDIO))
            inner = MediaContext::audio;
        else if (isUnknownElementNamed(node, "picture", true))
            inner = MediaContext::picture;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            pending.emplace_back(static_cast<const GumboNode*>(children.data[i]), inner);
    }
}

// The candidate of a srcset that a screen of density 1 takes: one that says 1x or gives
// no descriptor; else, when `takesAny`, the first one.
std::optional<std::string_view> srcsetCandidate(std::string_view srcset, bool takesAny) {
    // Kept as the fallback for a list without a density 1 entry. "a.png 2x, b.png 1x" gives b.png
    // at once; "a.png 2x, b.png 3x" gives a.png if `takesAny`, else nothing.
    std::optional<std::string_view> first;
    std::size_t p = 0;
    while (p < srcset.size()) {
        while (p < srcset.size() && (isASCIIWhitespace(srcset[p]) || srcset[p] == ','))
            ++p;
        auto start = p;
        while (p < srcset.size() && !isASCIIWhitespace(srcset[p]))
            ++p;
        if (start == p)
            break;
        // The URL runs to whitespace, so commas inside it belong to it: "a,b.png 2x" names the
        // single URL "a,b.png".
        auto url = srcset.substr(start, p - start);
        bool hasDescriptors = false;
        bool isOneX = false;
        // A comma at the very end of the URL closes the candidate before any descriptor, so in
        // "a.png, b.png 2x" the first entry has none and is taken.
        if (url.ends_with(',')) {
            while (url.ends_with(','))
                url.remove_suffix(1);
        } else {
            // Descriptors run to the next comma outside parentheses.
            int depth = 0;
            std::string descriptor;
            auto take = [&] {
                if (descriptor.empty())
                    return;
                // Set for any descriptor, also a width such as "100w", which keeps that candidate
                // from counting as density 1.
                hasDescriptors = true;
                if (descriptor.back() == 'x') {
                    double density = 0;
                    auto [end, error] = std::from_chars(descriptor.data(),
                                                        descriptor.data() + descriptor.size() - 1, density);
                    // The number must fill everything before the x and equal 1: "1x" and "1.0x"
                    // match, "1.5x" and a bare "x" do not.
                    isOneX = isOneX || (error == std::errc() &&
                                        end == descriptor.data() + descriptor.size() - 1 && density == 1);
                }
                descriptor.clear();
            };
            for (; p < srcset.size(); ++p) {
                char c = srcset[p];
                if (c == '(')
                    ++depth;
                else if (c == ')' && depth > 0)
                    --depth;
                // `p` stays on the comma, which the outer loop skips before the next URL.
                if (c == ',' && depth == 0)
                    break;
                if (isASCIIWhitespace(c) && depth == 0)
                    take();
                else
                    descriptor += c;
            }
            // The last descriptor has no whitespace behind it, so the loop has not taken it yet.
            take();
        }
        if (url.empty())
            continue;
        if (!hasDescriptors || isOneX)
            return url;
        if (!first)
            first = url;
    }
    return takesAny ? first : std::nullopt;
}

// A <meta http-equiv=refresh> content: "5", "0; url=/next", "3,URL='x'".
std::optional<PageResources::Refresh> refreshFromContent(std::string_view content, const URL& base) {
    std::size_t p = 0;
    while (p < content.size() && isASCIIWhitespace(content[p]))
        ++p;
    auto digits = p;
    double delay = 0;
    while (p < content.size() && isASCIIDigit(content[p])) {
        // The cap keeps the value finite however many digits follow.
        delay = std::min(delay * 10 + (content[p] - '0'), 1e9);
        ++p;
    }
    // A delay may start with a point but not be absent: ".5" passes with delay 0, "abc" gives no
    // refresh.
    if (p == digits && !(p < content.size() && content[p] == '.'))
        return std::nullopt;
    // The fraction is stepped over without being counted, so "5.9" waits 5 seconds.
    while (p < content.size() && (isASCIIDigit(content[p]) || content[p] == '.'))
        ++p;
    PageResources::Refresh refresh{delay, std::nullopt};
    while (p < content.size() && isASCIIWhitespace(content[p]))
        ++p;
    if (p < content.size() && (content[p] == ';' || content[p] == ','))
        ++p;
    else if (p < content.size())
        return std::nullopt;
    while (p < content.size() && isASCIIWhitespace(content[p]))
        ++p;
    auto rest = content.substr(p);
    // The prefix goes only if "=" follows, with optional whitespace before it. "urls/page"
    // therefore stays whole as a relative link.
    if (rest.size() >= 3 && equalsIgnoringASCIICase(rest.substr(0, 3), "url")) {
        auto q = 3;
        while (static_cast<std::size_t>(q) < rest.size() && isASCIIWhitespace(rest[q]))
            ++q;
        if (static_cast<std::size_t>(q) < rest.size() && rest[q] == '=') {
            rest.remove_prefix(q + 1);
            while (!rest.empty() && isASCIIWhitespace(rest.front()))
                rest.remove_prefix(1);
        }
    }
    if (!rest.empty() && (rest.front() == '"' || rest.front() == '\'')) {
        // Text behind the matching quote is dropped; without one, everything after the opening
        // quote is the link. For 'x' the closing quote is at 2, so one character is taken from
        // position 1.
        auto close = rest.find(rest.front(), 1);
        rest = rest.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1);
    }
    // A blank target leaves `url` unset, meaning the page itself. A target that does not resolve
    // voids the whole refresh, so meta() can still accept a later element.
    if (!asciiTrimmed(rest).empty()) {
        refresh.url = PageResources::resolvedLink(rest, base);
        if (!refresh.url)
            return std::nullopt;
    }
    return refresh;
}

// Collects what the walk meets into the answer, within the caller's kinds and caps.
class Collector {
public:
    Collector(PageResources& page, const PageResources::Options& options) : _page(page), _options(options) {}

    void visit(const GumboNode* node, MediaContext context) {
        using Kind = PageResources::Kind;
        // Tested before the namespace check so that these elements count inside foreign content
        // such as SVG too.
        if (isUnknownElementNamed(node, "x-found", false)) {
            found(node);
            return;
        }
        // Keeps an SVG title, for one, from becoming the page's title.
        if (node->v.element.tag_namespace != GUMBO_NAMESPACE_HTML)
            return;
        switch (node->v.element.tag) {
        case GUMBO_TAG_TITLE:
            // A blank title leaves the field unset, so the next one with text fills it.
            if (!_page.title)
                _page.title = text(node);
            break;
        case GUMBO_TAG_META:
            meta(node);
            break;
        case GUMBO_TAG_VIDEO:
            addAttributeLink(node, "poster", Kind::poster);
            addAttributeLink(node, "src", Kind::video);
            break;
        case GUMBO_TAG_AUDIO:
            addAttributeLink(node, "src", Kind::audio);
            break;
        case GUMBO_TAG_SOURCE:
            // The element does not say what it holds, so the enclosing media element decides the
            // kind. Sources in a picture or outside media are not listed.
            if (context == MediaContext::video || context == MediaContext::audio)
                addAttributeLink(node, "src", context == MediaContext::audio ? Kind::audio : Kind::video);
            break;
        case GUMBO_TAG_TRACK:
            if (context == MediaContext::video || context == MediaContext::audio)
                addAttributeLink(node, "src", Kind::track);
            break;
        default:
            break;
        }
    }

private:
    using Kind = PageResources::Kind;

    static std::optional<std::string> text(const GumboNode* node) {
        std::string content;
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i) {
            auto* child = static_cast<const GumboNode*>(children.data[i]);
            // Gumbo gives whitespace-only text a node type of its own; leaving it out could join
            // words.
            if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
                child->type == GUMBO_NODE_CDATA)
                content += child->v.text.text;
        }
        return PageResources::collapsedWhitespace(content);
    }

    static PageResources::Attributes attributes(const GumboNode* node) {
        PageResources::Attributes out;
        const GumboVector& list = node->v.element.attributes;
        for (unsigned i = 0; i < list.length; ++i) {
            auto* a = static_cast<const GumboAttribute*>(list.data[i]);
            std::string_view name(a->name);
            // These two names carry the data found() reads from x-found elements, so they are
            // withheld from the attributes handed out.
            if (name != "what" && name != "u")
                out.list.emplace_back(name, a->value);
        }
        return out;
    }

    // One cap covers the resources of all kinds together, so once it is reached later finds of
    // every kind are dropped.
    bool wants(Kind kind) const {
        return (_options.kinds & PageResources::bit(kind)) &&
               _page.resources.size() < _options.maximumResources;
    }

    void add(const GumboNode* node, std::string_view link, Kind kind) {
        // Checked before resolving, so unwanted kinds and finds past the cap cost no URL work.
        if (!wants(kind))
            return;
        if (auto url = PageResources::resolvedLink(link, _page.baseURL))
            _page.resources.push_back({std::move(*url), kind, attributes(node)});
    }

    void addAttributeLink(const GumboNode* node, const char* name, Kind kind) {
        if (auto link = attribute(node, name))
            add(node, *link, kind);
    }

    void addReference(const GumboNode* node, std::string_view candidate) {
        auto trimmed = asciiTrimmed(candidate);
        // Inner whitespace marks prose: "see clip.mp4" is refused, " clip.mp4 " is not.
        // resolvedLink would otherwise escape the space and produce a plausible URL.
        if (trimmed.empty() || std::any_of(trimmed.begin(), trimmed.end(), isASCIIWhitespace))
            return;
        auto url = PageResources::resolvedLink(trimmed, _page.baseURL);
        if (!url)
            return;
        // The kind depends on the resolved URL, so wants() can only be asked afterwards here,
        // unlike in add().
        auto kind = PageResources::referencedKind(*url);
        if (kind && wants(*kind))
            _page.resources.push_back({std::move(*url), *kind, attributes(node)});
    }

    void found(const GumboNode* node) {
        auto what = attribute(node, "what").value_or("");
        if (what == "img") {
            auto srcset = attribute(node, "srcset");
            auto src = attribute(node, "src");
            // The order is a density 1 candidate, then src, then the first srcset candidate. With
            // srcset "b.png 2x" and src "a.png" the result is a.png; without src it is b.png.
            auto chosen = srcset ? srcsetCandidate(*srcset, false) : std::nullopt;
            if (!chosen)
                chosen = src ? src : (srcset ? srcsetCandidate(*srcset, true) : std::nullopt);
            if (chosen)
                add(node, *chosen, Kind::image);
        } else if (what == "iframe") {
            addAttributeLink(node, "src", Kind::frame);
        } else if (what == "link") {
            auto rel = asciiLowercased(attribute(node, "rel").value_or(""));
            // The tokens are views into `rel`, which must stay unchanged while they are used.
            std::vector<std::string_view> tokens;
            for (std::size_t p = 0; p < rel.size();) {
                while (p < rel.size() && isASCIIWhitespace(rel[p]))
                    ++p;
                auto start = p;
                while (p < rel.size() && !isASCIIWhitespace(rel[p]))
                    ++p;
                if (p > start)
                    tokens.push_back(std::string_view(rel).substr(start, p - start));
            }
            // Matches whole tokens: "shortcut icon" has icon, "mask-icon" does not. The tests
            // below run in order and a link yields at most one resource, so "preload stylesheet"
            // counts as a style sheet.
            auto has = [&](std::string_view token) {
                return std::find(tokens.begin(), tokens.end(), token) != tokens.end();
            };
            // An alternate style sheet is not loaded until someone picks it.
            if (has("stylesheet") && !has("alternate"))
                addAttributeLink(node, "href", Kind::stylesheet);
            else if (has("icon"))
                addAttributeLink(node, "href", Kind::icon);
            else if (has("preload"))
                addAttributeLink(node, "href", Kind::preload);
        } else if (what == "a" || what == "area") {
            auto href = attribute(node, "href");
            // Links have their own switch and cap; the kinds mask does not affect them.
            if (!_options.findsLinks || !href || _page.links.size() >= _options.maximumLinks)
                return;
            if (auto url = PageResources::resolvedLink(*href, _page.baseURL))
                _page.links.push_back({std::move(*url), std::string(attribute(node, "target").value_or(""))});
        } else if (what == "ref") {
            auto value = attribute(node, "u").value_or("");
            auto start = asciiTrimmed(value);
            // Values that look like JSON are searched string by string. In {"src":"clip.mp4"} both
            // strings are tried, but only the second has a known extension. Other values are tried
            // whole.
            if (start.starts_with('{') || start.starts_with('['))
                PageResources::forEachStringLiteral(
                    value, [&](std::string literal) { addReference(node, literal); });
            else
                addReference(node, value);
        }
    }

    void meta(const GumboNode* node) {
        // The cap limits only the list; an element past it can still supply the refresh.
        if (_page.metas.size() < maximumMetas)
            _page.metas.push_back(attributes(node));
        auto equiv = attribute(node, "http-equiv");
        auto content = attribute(node, "content");
        if (!_page.refresh && equiv && content && equalsIgnoringASCIICase(asciiTrimmed(*equiv), "refresh"))
            _page.refresh = refreshFromContent(*content, _page.baseURL);
    }

    PageResources& _page;
    const PageResources::Options& _options;
};

} // namespace

// The view points into this object's list and lasts only while that is unchanged. Names compare
// exactly, so pass lower case. An attribute with an empty value gives an empty view, not nothing.
std::optional<std::string_view> PageResources::Attributes::operator[](std::string_view name) const {
    for (auto& [key, value] : list)
        if (key == name)
            return std::string_view(value);
    return std::nullopt;
}

std::optional<URL> PageResources::resolvedLink(std::string_view raw, const URL& base) {
    // The cast matters where char is signed: UTF-8 bytes from 0x80 up would be negative and get
    // trimmed as control characters.
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
        raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
        raw.remove_suffix(1);
    if (raw.empty() || raw.size() > maximumLinkLength)
        return std::nullopt;
    // A scheme of its own must be http or https; "javascript:", "data:" and the like are
    // refused before any work is spent on them.
    auto colon = raw.find(':');
    // A colon behind "/", "?" or "#" is part of a path, query or fragment, as in "a/b:c". If none
    // of them occurs, the search gives npos, which is larger than `colon`, so the test still
    // holds.
    if (colon != std::string_view::npos && colon > 0 && isASCIIAlpha(raw[0]) &&
        raw.find_first_of("/?#") > colon) {
        auto scheme = raw.substr(0, colon);
        bool isScheme = std::all_of(scheme.begin(), scheme.end(), [](char c) {
            return isASCIIAlpha(c) || isASCIIDigit(c) || c == '+' || c == '-' || c == '.';
        });
        if (isScheme && !isHTTPScheme(asciiLowercased(scheme)))
            return std::nullopt;
    }
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        auto c = static_cast<unsigned char>(raw[i]);
        // Browsers drop tabs and line breaks inside a URL instead of escaping them.
        if (c == '\t' || c == '\n' || c == '\r')
            continue;
        // A percent sign without two hex digits behind it is escaped itself: "50%" becomes
        // "50%25", while "%20" stays as it is.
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
    // Repeats the scheme test on the finished URL, because a relative link takes its scheme from
    // `base` and removed tabs can join up a scheme the earlier test did not recognise.
    if (!url || !isHTTPScheme(url->scheme()) || !url->host())
        return std::nullopt;
    return url;
}

std::optional<PageResources::Kind> PageResources::referencedKind(const URL& url) {
    return kindForExtension(asciiLowercased(url.pathExtension()));
}

bool PageResources::mayNameReferencedFile(std::string_view text) {
    // Five bytes is the shortest possible match: one character, a dot and a three-letter
    // extension, as in "a.mp4".
    if (text.size() < 5 || text.size() > maximumLinkLength)
        return false;
    for (auto dot = text.find('.'); dot != std::string_view::npos; dot = text.find('.', dot + 1)) {
        std::size_t end = dot + 1;
        while (end < text.size() && end - dot <= 5 && (isASCIIAlpha(text[end]) || isASCIIDigit(text[end])))
            ++end;
        // `end - dot` counts the dot, so extensions of two to four characters pass: "clip.mp4?x"
        // gives 4 and tests "mp4". A longer extension added to kindForExtension would need these
        // limits raised.
        if (end - dot < 3 || end - dot > 5 ||
            (end < text.size() && (isASCIIAlpha(text[end]) || isASCIIDigit(text[end]))))
            continue;
        if (kindForExtension(asciiLowercased(text.substr(dot + 1, end - dot - 1))))
            return true;
    }
    return false;
}

void PageResources::forEachStringLiteral(std::string_view text,
                                         const std::function<void(std::string)>& found) {
    // This looks for quotes without parsing the language, so an apostrophe in prose or a comment
    // can open a false literal; the retry for unclosed quotes below recovers from that.
    std::size_t p = 0;
    while (p < text.size()) {
        auto open = text.find_first_of("\"'`", p);
        if (open == std::string_view::npos)
            return;
        char quote = text[open];
        std::string literal;
        std::size_t q = open + 1;
        bool closed = false;
        while (q < text.size() && q - open <= maximumLiteralLength) {
            char c = text[q];
            if (c == quote) {
                closed = true;
                break;
            }
            // Only backtick strings may span lines.
            if ((c == '\n' || c == '\r') && quote != '`')
                break;
            if (c == '\\' && q + 1 < text.size()) {
                char e = text[q + 1];
                // Stepping over both characters keeps an escaped quote from closing the literal.
                q += 2;
                if ((e == 'u' || e == 'x') && q + (e == 'u' ? 4 : 2) <= text.size()) {
                    std::size_t digits = e == 'u' ? 4 : 2;
                    unsigned value = 0;
                    auto [end, error] = std::from_chars(text.data() + q, text.data() + q + digits, value, 16);
                    if (error == std::errc() && end == text.data() + q + digits && value > 0 &&
                        value < 0x80) {
                        literal += static_cast<char>(value);
                        q += digits;
                        continue;
                    }
                }
                // Line breaks and tabs become spaces, which makes addReference refuse the text
                // unless they stand at its ends. Other escaped characters stand for themselves, so
                // "\/" gives "/".
                literal += e == 'n' || e == 'r' || e == 't' ? ' ' : e;
                continue;
            }
            literal += c;
            ++q;
        }
        if (!closed) {
            // Resumes right behind the false opening quote, not where the search stopped, so in:
            // don't "a.mp4" the apostrophe does not hide the string after it.
            p = open + 1;
            continue;
        }
        // A template placeholder is filled in only when the script runs, so such text is no usable
        // name.
        if (literal.find("${") == std::string::npos)
            found(std::move(literal));
        p = q + 1;
    }
}

PageResources PageResources::scan(std::string_view body, std::optional<std::string_view> charset,
                                  const URL& pageURL, const Options& options) {
    // Cut before decoding, so bytes past the cap cost nothing.
    body = body.substr(0, std::min(body.size(), options.maximumBytes));
    HTMLTree tree(boundedMarkup(decodedText(body, charset), options));

    // The first <base href> decides the base of every link, also of those before it.
    PageResources page{
        .resources = {}, .links = {}, .metas = {}, .title = {}, .refresh = {}, .baseURL = pageURL};
    forEachNode(tree.document(), [&](const GumboNode* node, MediaContext) {
        if (!isHTMLElement(node, GUMBO_TAG_BASE))
            return true;
        auto href = attribute(node, "href");
        // A base element without href is passed over and the search goes on.
        if (!href)
            return true;
        // The first href ends the search even if it does not resolve, in which case the page's own
        // URL remains the base. It resolves against `pageURL`, since no other base exists yet.
        if (auto resolved = resolvedLink(*href, pageURL))
            page.baseURL = *resolved;
        return false;
    });

    Collector collector(page, options);
    forEachNode(tree.document(), [&](const GumboNode* node, MediaContext context) {
        collector.visit(node, context);
        return true;
    });
    return page;
}

} // namespace platform
