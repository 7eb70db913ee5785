/*
 * Parses a page with gumbo and answers selector, attribute, text and markup queries on the result.
 * The constructor flattens the elements into a list in document order, where each entry knows its
 * parent and the end of its subtree, so an element is just a number and the inside of a scope is a
 * contiguous range. Queries read that list and the parse tree behind it, which lives until the
 * destructor. The parser's memory is counted in one budget for the whole process, which the
 * constructor sets before parsing.
 */
#include "RunnerDocument.h"

#include "RunnerMemory.h"

#include <gumbo.h>

#include <algorithm>
#include <utility>

namespace {

// Shared by the process because the allocator callbacks are plain functions that ignore their user
// data. A second document alive at the same time would replace the limit and the callback, while
// the bytes of both add up in `memory`.
struct Budget {
    RunnerMemory memory;
    std::size_t limit = 0;
    void (*tooLarge)() = nullptr;
};
Budget budget;

void* allocate(void*, std::size_t size) {
    // Comparing the size first keeps the subtraction from wrapping. With a limit of 100 and 70
    // bytes in use, a request for 30 passes and one for 31 calls tooLarge.
    if (size > budget.limit || budget.memory.used > budget.limit - size)
        budget.tooLarge();
    void* block = budget.memory.allocate(size);
    // A failed malloc is reported the same way, so gumbo is not handed a null block.
    if (!block)
        budget.tooLarge();
    return block;
}

void deallocate(void*, void* pointer) {
    budget.memory.free(pointer);
}

// Parsing and destroying must use the same options: the blocks have a size header in front, so
// they can only be released through the matching deallocator.
GumboOptions options() {
    GumboOptions o = kGumboDefaultOptions;
    o.allocator = &allocate;
    o.deallocator = &deallocate;
    // No parse errors are recorded, so a badly formed page does not spend its budget on them.
    o.max_errors = 0;
    return o;
}

// Templates carry a GumboElement as well, so v.element may be read for both kinds.
bool isElement(const GumboNode* node) {
    return node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE;
}

// Changes ASCII letters only, whatever the locale, so the bytes of longer UTF-8 sequences pass
// through untouched.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowercased(std::string_view s) {
    std::string out(s);
    for (auto& c : out)
        c = lower(c);
    return out;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string tagName(const GumboElement& element) {
    if (element.tag != GUMBO_TAG_UNKNOWN)
        return gumbo_normalized_tagname(element.tag);
    // gumbo has no name for a tag it does not know, so the name is cut out of the page's source,
    // which must still be in memory. `<My-Tag a="1">` gives "my-tag". The piece is a copy because
    // the call below narrows it in place.
    GumboStringPiece piece = element.original_tag;
    gumbo_tag_from_original_text(&piece);
    return lowercased(std::string_view(piece.data, piece.length));
}

bool isASCIIWhitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The characters of a name in a selector; anything from U+0080 on counts as one.
bool isNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || static_cast<unsigned char>(c) >= 0x80;
}

// Compares whole words and respects case: "nav" is found in "main nav" but not in "navbar".
// Trailing white space leaves an empty word, which the test on start skips.
bool containsWord(std::string_view list, std::string_view word) {
    std::size_t i = 0;
    while (i < list.size()) {
        while (i < list.size() && isASCIIWhitespace(list[i]))
            ++i;
        std::size_t start = i;
        while (i < list.size() && !isASCIIWhitespace(list[i]))
            ++i;
        if (i > start && list.substr(start, i - start) == word)
            return true;
    }
    return false;
}

// Null means the attribute is absent. The returned text belongs to the parse tree and is valid as
// long as the document is.
const char* attributeValue(const GumboElement& element, std::string_view name) {
    for (unsigned i = 0; i < element.attributes.length; ++i) {
        auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
        if (equalsIgnoringCase(attribute->name, name))
            return attribute->value;
    }
    return nullptr;
}

// innerHTML writes no end tag for these and does not visit their children.
bool isVoid(const std::string& tag) {
    static const char* const tags[] = {"area",  "base",  "basefont", "bgsound", "br",    "col",
                                       "embed", "frame", "hr",       "img",     "input", "keygen",
                                       "link",  "meta",  "param",    "source",  "track", "wbr"};
    return std::any_of(std::begin(tags), std::end(tags), [&](const char* t) { return tag == t; });
}

// innerHTML copies the text of these as it stands. Escaping would turn `a < b` in a script into `a
// &lt; b`, which a parser would not turn back.
bool holdsRawText(const std::string& tag) {
    static const char* const tags[] = {"style",   "script",   "xmp",       "iframe",
                                       "noembed", "noframes", "plaintext", "noscript"};
    return std::any_of(std::begin(tags), std::end(tags), [&](const char* t) { return tag == t; });
}

// Quotes are escaped only in attributes and angle brackets only in text, as in HTML's own
// serialisation. U+00A0 is the two bytes C2 A0 in UTF-8, so a match consumes both; a C2 followed
// by anything else is copied as part of another character.
void appendEscaped(std::string& out, std::string_view text, bool inAttribute) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&')
            out += "&amp;";
        else if (c == '"' && inAttribute)
            out += "&quot;";
        else if ((c == '<' || c == '>') && !inAttribute)
            out += c == '<' ? "&lt;" : "&gt;";
        else if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0')
            out += "&nbsp;", ++i;
        else
            out += c;
    }
}

// Only for documents, elements and templates: the other node types hold no child list in this
// union.
const GumboVector& childrenOf(const GumboNode* node) {
    return node->type == GUMBO_NODE_DOCUMENT ? node->v.document.children : node->v.element.children;
}

} // namespace

RunnerDocument::RunnerDocument(const std::string& html, std::size_t budgetBytes, void (*tooLarge)()) {
    // Both fields must be set before the parse, whose first allocation already reads them.
    budget.limit = budgetBytes;
    budget.tooLarge = tooLarge;
    auto o = options();
    _output = gumbo_parse_with_options(&o, html.data(), html.size());
    index(_output->document);
}

RunnerDocument::~RunnerDocument() {
    auto o = options();
    gumbo_destroy_output(&o, _output);
}

// Numbers the elements in document order, without recursion: pages nest deeply.
void RunnerDocument::index(const GumboNode* root) {
    // One open node on the path from the root: the child to visit next, and the node's own number,
    // -1 for the document.
    struct Step {
        const GumboNode* node;
        unsigned next;
        int element;
    };
    std::vector<Step> stack{{root, 0, -1}};
    while (!stack.empty()) {
        auto& top = stack.back();
        // The contents of a template are not part of the document.
        const bool descends = top.node->type == GUMBO_NODE_DOCUMENT || top.node->type == GUMBO_NODE_ELEMENT;
        // When a node is left, its descendants have all been numbered, so the list's size is one
        // past the last of them. For html holding head and body, and body holding p, the numbers
        // are 0, 1, 2, 3 and the ends 4, 2, 4, 4. A template is left at once, so its range is
        // empty.
        if (!descends || top.next >= childrenOf(top.node).length) {
            if (top.element >= 0)
                _elements[static_cast<std::size_t>(top.element)].end = static_cast<int>(_elements.size());
            stack.pop_back();
            continue;
        }
        // `top` refers into the stack, so it is advanced here and its number copied below before
        // the push, which may move the stack.
        auto* child = static_cast<const GumboNode*>(childrenOf(top.node).data[top.next++]);
        if (!isElement(child))
            continue;
        int parent = top.element;
        // The end stays 0 until the walk leaves this element.
        _elements.push_back(Element{child, tagName(child->v.element), parent, 0});
        stack.push_back({child, 0, static_cast<int>(_elements.size()) - 1});
    }
}

// Reads from left to right into compounds, outermost first. `div.note [title="a b"]` gives a
// compound with tag div and class note, then one with the attribute title equal to "a b". One bad
// part rejects the whole selector.
std::optional<RunnerDocument::Selector> RunnerDocument::parseSelector(std::string_view text) {
    Selector selector;
    std::size_t i = 0;
    auto name = [&]() {
        std::size_t start = i;
        while (i < text.size() && isNameCharacter(text[i]))
            ++i;
        return std::string(text.substr(start, i - start));
    };
    auto skipSpace = [&]() {
        while (i < text.size() && isASCIIWhitespace(text[i]))
            ++i;
    };
    skipSpace();
    while (i < text.size()) {
        Compound compound;
        bool any = false;
        if (text[i] == '*') {
            ++i;
            any = true;
        } else if (isNameCharacter(text[i])) {
            compound.tag = lowercased(name());
            any = true;
        }
        // A compound runs to the next white space outside brackets. Combinators, commas,
        // pseudo-classes and a name after "*" reach the last branch, so `a>b`, `a, b` and
        // `a:hover` are all refused.
        while (i < text.size() && !isASCIIWhitespace(text[i])) {
            char c = text[i++];
            if (c == '#' || c == '.') {
                auto n = name();
                if (n.empty())
                    return std::nullopt;
                (c == '#' ? compound.ids : compound.classes).push_back(std::move(n));
            } else if (c == '[') {
                skipSpace();
                Compound::Attribute attribute{lowercased(name()), std::nullopt};
                if (attribute.name.empty())
                    return std::nullopt;
                skipSpace();
                if (i < text.size() && text[i] == '=') {
                    ++i;
                    skipSpace();
                    // A quoted value runs to the next quote of the same kind, so it may be empty
                    // or hold spaces and "]"; backslashes have no special meaning.
                    if (i < text.size() && (text[i] == '"' || text[i] == '\'')) {
                        char quote = text[i++];
                        auto close = text.find(quote, i);
                        if (close == std::string_view::npos)
                            return std::nullopt;
                        attribute.value = std::string(text.substr(i, close - i));
                        i = close + 1;
                    } else {
                        // Without quotes the value may hold name characters only and must not be
                        // empty, so `[href=/a]` is refused while `[href="/a"]` is accepted.
                        attribute.value = name();
                        if (attribute.value->empty())
                            return std::nullopt;
                    }
                    skipSpace();
                }
                if (i >= text.size() || text[i] != ']')
                    return std::nullopt;
                ++i;
                compound.attributes.push_back(std::move(attribute));
            } else {
                return std::nullopt;
            }
            any = true;
        }
        if (!any)
            return std::nullopt;
        selector.push_back(std::move(compound));
        skipSpace();
    }
    // Blank text ends here. select relies on at least one compound, since it takes the last
    // without looking.
    if (selector.empty())
        return std::nullopt;
    return selector;
}

// All parts of the compound must hold. Tag and attribute names ignore case, while ids, classes and
// attribute values are compared exactly.
bool RunnerDocument::matches(int index, const Compound& compound) const {
    const auto& e = _elements[static_cast<std::size_t>(index)];
    if (!compound.tag.empty() && compound.tag != e.tag)
        return false;
    const auto& element = e.node->v.element;
    for (const auto& id : compound.ids) {
        const char* value = attributeValue(element, "id");
        if (!value || id != value)
            return false;
    }
    for (const auto& name : compound.classes) {
        const char* value = attributeValue(element, "class");
        if (!value || !containsWord(value, name))
            return false;
    }
    for (const auto& attribute : compound.attributes) {
        const char* value = attributeValue(element, attribute.name);
        // Without a value in the selector, the attribute's presence is enough.
        if (!value || (attribute.value && *attribute.value != value))
            return false;
    }
    return true;
}

std::vector<int> RunnerDocument::select(int scope, const Selector& selector, bool firstOnly) const {
    std::vector<int> found;
    // The scope itself is left out: a scope numbered 2 whose end is 4 tests element 3 alone. A
    // negative scope tests the whole list.
    int begin = scope < 0 ? 0 : scope + 1;
    int end = scope < 0 ? static_cast<int>(_elements.size()) : _elements[static_cast<std::size_t>(scope)].end;
    for (int candidate = begin; candidate < end; ++candidate) {
        if (!matches(candidate, selector.back()))
            continue;
        // Each outer compound matches the nearest ancestor that can: enough for descendants.
        int ancestor = _elements[static_cast<std::size_t>(candidate)].parent;
        // k counts the outer compounds still to be placed. For `ul li a` on a link inside li
        // inside ul it starts at 2, drops to 1 at li and to 0 at ul. If the ancestors run out
        // first, k stays above 0 and the candidate is dropped.
        std::size_t k = selector.size() - 1;
        while (k > 0 && ancestor >= 0) {
            if (matches(ancestor, selector[k - 1]))
                --k;
            ancestor = _elements[static_cast<std::size_t>(ancestor)].parent;
        }
        if (k == 0) {
            found.push_back(candidate);
            if (firstOnly)
                break;
        }
    }
    return found;
}

// The number is not checked here or in the two methods below, so the caller must pass one from 0
// up to elementCount() - 1; the document's -1 will not do.
std::optional<std::string> RunnerDocument::attribute(int index, std::string_view name) const {
    const char* value = attributeValue(_elements[static_cast<std::size_t>(index)].node->v.element, name);
    if (!value)
        return std::nullopt;
    return std::string(value);
}

std::string RunnerDocument::textContent(int index) const {
    std::string out;
    std::vector<std::pair<const GumboNode*, unsigned>> stack{
        {_elements[static_cast<std::size_t>(index)].node, 0}};
    while (!stack.empty()) {
        auto& [node, next] = stack.back();
        const auto& children = node->v.element.children;
        if (next >= children.length) {
            stack.pop_back();
            continue;
        }
        // `next` is a reference into the stack and must be advanced before the push, which may
        // move it. Comments match neither branch and add nothing.
        auto* child = static_cast<const GumboNode*>(children.data[next++]);
        if (child->type == GUMBO_NODE_TEXT || child->type == GUMBO_NODE_WHITESPACE ||
            child->type == GUMBO_NODE_CDATA)
            out += child->v.text.text;
        else if (isElement(child))
            stack.push_back({child, 0});
    }
    return out;
}

std::string RunnerDocument::innerHTML(int index) const {
    std::string out;
    // The tag is kept with the step because the end tag is written only after the children have
    // been.
    struct Step {
        const GumboNode* node;
        unsigned next;
        std::string tag;
    };
    std::vector<Step> stack;
    const auto& root = _elements[static_cast<std::size_t>(index)];
    stack.push_back({root.node, 0, root.tag});
    while (!stack.empty()) {
        auto& top = stack.back();
        const auto& children = top.node->v.element.children;
        if (top.next >= children.length) {
            // The bottom step is the element asked for, whose own tags are not part of its inner
            // markup.
            if (stack.size() > 1)
                out += "</" + top.tag + ">";
            stack.pop_back();
            continue;
        }
        auto* child = static_cast<const GumboNode*>(children.data[top.next++]);
        switch (child->type) {
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
            if (holdsRawText(top.tag))
                out += child->v.text.text;
            else
                appendEscaped(out, child->v.text.text, false);
            break;
        case GUMBO_NODE_CDATA:
            out += "<![CDATA[";
            out += child->v.text.text;
            out += "]]>";
            break;
        case GUMBO_NODE_COMMENT:
            out += "<!--";
            out += child->v.text.text;
            out += "-->";
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            auto tag = tagName(child->v.element);
            out += "<" + tag;
            const auto& attributes = child->v.element.attributes;
            for (unsigned i = 0; i < attributes.length; ++i) {
                auto* attribute = static_cast<const GumboAttribute*>(attributes.data[i]);
                out += ' ';
                out += attribute->name;
                out += "=\"";
                appendEscaped(out, attribute->value, true);
                out += '"';
            }
            out += '>';
            // The name is moved into the step, so it must not be used after this.
            if (!isVoid(tag))
                stack.push_back({child, 0, std::move(tag)});
            break;
        }
        case GUMBO_NODE_DOCUMENT:
            break;
        }
    }
    return out;
}
