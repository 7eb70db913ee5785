/*
 * Turns the markup of a results page into a list of links with title, preview image and duration.
 * parse() bounds and decodes the bytes, builds a tree and walks it with a stack of its own, so
 * deep nesting cannot exhaust the call stack. Each stacked node carries the index of the link it
 * lies in, which is how an image or time deep inside a link finds the entry to fill. A field once
 * filled is not overwritten, so the first usable value in page order stays. The helpers above
 * parse() read numbers, durations and titles, and give nothing for text they cannot use.
 */
#include <TavroCore/QXSearchResultsPage.h>

#include <QXCore/String+ASCII.h>
#include <WebKit/HTMLTree.h>
#include <WebKit/PageResources.h>

#include <charconv>
#include <cmath>
#include <unordered_map>

namespace {

using platform::HTMLTree;
using platform::PageResources;

const PageResources::MarkupProfile& resultsProfile() {
    static const PageResources::MarkupProfile profile{
        {"a", "img", "time"}, {"href", "src", "data-src", "alt", "title", "datetime", "data-duration"}, true};
    return profile;
}

// The whole text must be one number, so "3.5" passes and "3x" or " 3" does not. from_chars also
// accepts "inf" and "nan", which the isfinite test turns away.
std::optional<double> number(std::string_view text) {
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value) ||
        value < 0)
        return std::nullopt;
    return value;
}

// Expects text that starts with 'P', as duration() has checked. Each round takes one number with
// its unit: "PT1H2M3S" gives 3600 + 120 + 3 = 3723. The order of units is not checked, and "PT"
// alone gives nothing because no value was read.
std::optional<double> isoDuration(std::string_view text) {
    // P[nD]T[nH][nM][nS]
    text.remove_prefix(1);
    double total = 0;
    bool inTime = false, any = false;
    while (!text.empty()) {
        if (text.front() == 'T') {
            if (inTime)
                return std::nullopt;
            inTime = true;
            text.remove_prefix(1);
            continue;
        }
        std::size_t n = 0;
        while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.'))
            ++n;
        // Either no digits where a number must start, or digits with no unit after them.
        if (n == 0 || n == text.size())
            return std::nullopt;
        auto value = number(text.substr(0, n));
        if (!value)
            return std::nullopt;
        char unit = text[n];
        // A unit counts only on its own side of the 'T'. An 'M' before it would mean months, which
        // have no fixed length, so it fails like an unknown letter.
        double factor = unit == 'D' && !inTime  ? 86400
                        : unit == 'H' && inTime ? 3600
                        : unit == 'M' && inTime ? 60
                        : unit == 'S' && inTime ? 1
                                                : -1;
        if (factor < 0)
            return std::nullopt;
        total += *value * factor;
        any = true;
        text.remove_prefix(n + 1);
    }
    if (!any)
        return std::nullopt;
    return total;
}

// The text of a node and what it holds, in document order; a title leaves out durations.
std::string textContent(const GumboNode* root, bool skipsTimes = false) {
    std::string text;
    std::vector<const GumboNode*> pending{root};
    // Stops once well over a title's length is gathered; the factor of four leaves room for
    // whitespace that is collapsed later.
    while (!pending.empty() && text.size() <= QXSearchResultsPage::maximumTitleLength * 4) {
        auto* node = pending.back();
        pending.pop_back();
        if (node->type == GUMBO_NODE_TEXT || node->type == GUMBO_NODE_WHITESPACE ||
            node->type == GUMBO_NODE_CDATA) {
            text += node->v.text.text;
        } else if (node->type == GUMBO_NODE_ELEMENT &&
                   !(skipsTimes && HTMLTree::isHTMLElement(node, GUMBO_TAG_TIME))) {
            // Keeps the words of neighbouring elements apart: "<b>A</b><b>B</b>" becomes " A B",
            // not "AB".
            text += ' ';
            const GumboVector& children = node->v.element.children;
            // Pushed last to first, so that the stack hands them back in document order.
            for (unsigned i = children.length; i-- > 0;)
                pending.push_back(static_cast<const GumboNode*>(children.data[i]));
        }
    }
    return text;
}

std::optional<std::string> title(std::string_view text) {
    auto collapsed = PageResources::collapsedWhitespace(text);
    if (collapsed && collapsed->size() > QXSearchResultsPage::maximumTitleLength) {
        // The limit counts bytes. If a three-byte character starts at byte 1023, byte 1024 is a
        // continuation byte, so the cut moves back to 1023 and the character is dropped whole.
        auto cut = QXSearchResultsPage::maximumTitleLength;
        // Not inside a UTF-8 sequence.
        while (cut > 0 && (static_cast<unsigned char>((*collapsed)[cut]) & 0xC0) == 0x80)
            --cut;
        collapsed->resize(cut);
    }
    return collapsed;
}

} // namespace

// Clock text is summed from the left: "1:02:03" goes 1, then 1 * 60 + 2 = 62, then 62 * 60 + 3 =
// 3723. The first part may be 60 or more, so "95" and "75:30" are valid; later parts may not, and
// a fourth part fails.
std::optional<double> QXSearchResultsPage::duration(std::string_view text) {
    text = asciiTrimmed(text);
    if (text.empty() || text.size() > 64)
        return std::nullopt;
    if (text.front() == 'P')
        return isoDuration(text);
    double total = 0;
    int parts = 0;
    for (;;) {
        auto colon = text.find(':');
        // Without a colon the position is npos, and substr then takes all that is left. An empty
        // part, as in "3:", fails in number().
        auto part = number(text.substr(0, colon));
        if (!part || ++parts > 3 || (parts > 1 && *part >= 60))
            return std::nullopt;
        total = total * 60 + *part;
        if (colon == std::string_view::npos)
            break;
        text.remove_prefix(colon + 1);
    }
    return total;
}

QXSearchResultsPage QXSearchResultsPage::parse(std::string_view body, std::optional<std::string_view> charset,
                                               const URL& pageURL) {
    body = body.substr(0, std::min(body.size(), maximumPageSize));
    HTMLTree tree(PageResources::boundedMarkup(PageResources::decodedText(body, charset), resultsProfile()));

    struct Pending {
        const GumboNode* node;
        std::size_t link; // the link the node lies in, or npos
    };
    constexpr auto none = static_cast<std::size_t>(-1);
    QXSearchResultsPage page;
    // Maps an absolute URL to its place in page.links. Indices are kept rather than pointers
    // because the vector moves its elements as it grows.
    std::unordered_map<std::string, std::size_t> indexOf;
    std::optional<URL> base;
    std::vector<Pending> pending;
    const GumboVector& top = tree.document()->v.document.children;
    for (unsigned i = top.length; i-- > 0;)
        pending.push_back({static_cast<const GumboNode*>(top.data[i]), none});

    while (!pending.empty()) {
        auto [node, link] = pending.back();
        pending.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        auto inner = link;
        // The first base whose href resolves is kept. It applies to links after it; those met
        // earlier were resolved against the page's URL.
        if (!base && HTMLTree::isHTMLElement(node, GUMBO_TAG_BASE)) {
            if (auto href = HTMLTree::attribute(node, "href"))
                base = PageResources::resolvedLink(*href, pageURL);
        } else if (HTMLTree::isHTMLElement(node, GUMBO_TAG_A)) {
            auto href = HTMLTree::attribute(node, "href");
            auto url = href ? PageResources::resolvedLink(*href, base.value_or(pageURL)) : std::nullopt;
            if (url) {
                auto [it, added] = indexOf.try_emplace(url->absoluteString(), page.links.size());
                if (added) {
                    // Leaves the whole walk, not just this link. The index entered above for the
                    // link that is not stored is therefore never used.
                    if (page.links.size() >= maximumNumberOfLinks)
                        break;
                    page.links.push_back({*url, std::nullopt, std::nullopt, std::nullopt});
                }
                // For a repeated link this is the first entry's index, so what lies inside the
                // repeat fills gaps in that entry.
                inner = it->second;
                auto& found = page.links[inner];
                // Title sources in order of preference: the link's text, its title attribute, then
                // the alt of an image inside, which is tried when the walk reaches the image.
                if (!found.title)
                    found.title = title(textContent(node, true));
                if (!found.title)
                    if (auto text = HTMLTree::attribute(node, "title"))
                        found.title = title(*text);
                if (!found.duration)
                    if (auto seconds = HTMLTree::attribute(node, "data-duration"))
                        found.duration = duration(*seconds);
            }
        } else if (link != none && HTMLTree::isHTMLElement(node, GUMBO_TAG_IMG)) {
            auto& found = page.links[link];
            if (!found.previewImageURL) {
                auto src = HTMLTree::attribute(node, "src");
                // Pages that load images late may leave src blank and keep the address in
                // data-src.
                if (!src || asciiTrimmed(*src).empty())
                    src = HTMLTree::attribute(node, "data-src");
                if (src)
                    found.previewImageURL = PageResources::resolvedLink(*src, base.value_or(pageURL));
            }
            if (!found.title)
                if (auto alt = HTMLTree::attribute(node, "alt"))
                    found.title = title(*alt);
        } else if (link != none && HTMLTree::isHTMLElement(node, GUMBO_TAG_TIME)) {
            auto& found = page.links[link];
            if (!found.duration) {
                auto datetime = HTMLTree::attribute(node, "datetime");
                // A datetime may hold a calendar date, which duration() rejects; the element's
                // text is tried then.
                found.duration = datetime ? duration(*datetime) : std::nullopt;
                if (!found.duration)
                    found.duration = duration(textContent(node));
            }
        }
        // Passes on the enclosing link, or the new one if this node is a usable link.
        const GumboVector& children = node->v.element.children;
        for (unsigned i = children.length; i-- > 0;)
            pending.push_back({static_cast<const GumboNode*>(children.data[i]), inner});
    }
    return page;
}
