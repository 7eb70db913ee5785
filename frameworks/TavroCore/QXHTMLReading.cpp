/*
 * Parses a page with gumbo and offers the small steps for reading it: matching elements, fetching
 * attributes, tidying text and turning raw links into URLs. A Tree owns both the markup and
 * gumbo's output, so nodes and the attribute views taken from them are valid only while it lives.
 */
#include <TavroCore/QXHTMLReading.h>

#include <QXCore/String+ASCII.h>

#include <algorithm>
#include <cstdlib>

namespace {

constexpr std::size_t maximumLinkLength = 64 * 1024;

constexpr auto isASCIIAlpha = &QXHTMLReading::isASCIIAlpha;
constexpr auto isASCIIWhitespace = &QXHTMLReading::isASCIIWhitespace;
constexpr auto isDigit = &QXHTMLReading::isDigit;

bool isHTTPScheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https";
}

bool isHex(char c) {
    return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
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
            // Each node is to hang from the document's list alone; with a count left here gumbo
            // would free the children twice. The emptied array is still freed with its node.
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

} // namespace

QXHTMLReading::Tree::Tree(std::string text) : markup(std::move(text)) {
    options.max_errors = 0;
    // gumbo's nodes point into the text, so the member is parsed and must not change afterwards.
    output = gumbo_parse_with_options(&options, markup.data(), markup.size());
}

QXHTMLReading::Tree::~Tree() {
    flatten(output);
    gumbo_destroy_output(&options, output);
}

std::optional<std::string> QXHTMLReading::collapsedWhitespace(std::string_view text) {
    std::string out;
    bool pendingSpace = false;
    for (char c : text) {
        if (isASCIIWhitespace(c)) {
            // Held back until another character follows, so " a  b " gives "a b": the leading
            // space finds `out` empty and the trailing one is never written.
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

std::optional<URL> QXHTMLReading::usableLink(std::string_view raw, const URL& base) {
    while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20)
        raw.remove_prefix(1);
    while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20)
        raw.remove_suffix(1);
    if (raw.empty() || raw.size() > maximumLinkLength)
        return std::nullopt;
    // A scheme of its own must be http or https; "javascript:", "data:" and the like are
    // refused before any work is spent on them.
    auto colon = raw.find(':');
    // Only a colon ahead of any '/', '?' or '#' can end a scheme: in "page?t=1:2" the '?' at 4
    // precedes the colon at 8, so the link is relative.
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
        // A '%' without two hex digits after it is itself escaped: "100%zz" becomes "100%25zz",
        // while "%41" stays as it is.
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
    // Checked again once resolved: a scheme with a tab inside is not recognised above and becomes
    // whole only when the loop drops the tab. A relative link takes its scheme from `base`.
    if (!url || !isHTTPScheme(url->scheme()) || !url->host())
        return std::nullopt;
    return url;
}

// `node` must be an element or a template, since `v` is a union. An attribute that is present but
// empty gives an empty view, not nullopt.
std::optional<std::string_view> QXHTMLReading::attribute(const GumboNode* node, const char* name) {
    if (auto* found = gumbo_get_attribute(&node->v.element.attributes, name))
        return std::string_view(found->value);
    return std::nullopt;
}

// The namespace keeps out the title of an SVG image, which has the same tag as the HTML one.
bool QXHTMLReading::isHTMLElement(const GumboNode* node, GumboTag tag) {
    return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && node->v.element.tag == tag;
}
