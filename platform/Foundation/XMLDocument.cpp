/*
 * Parses XML with libxml2 and offers the tree as lightweight nodes with text, children and XPath
 * queries. An XMLDocument is filled by parse(), which either stores a complete Storage or throws
 * an NSError. Each node made here pairs a raw libxml2 pointer with that shared Storage, so the
 * tree lives as long as something still refers to it. Nodes point into the tree rather than
 * copying it, so two nodes for the same element see the same data.
 */
#include <Foundation/XMLDocument.h>

#include <Foundation/FileManager.h>
#include <Foundation/URL.h>

#include <fmt/format.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <mutex>

// The one owner of the libxml2 tree. Nodes must not free their pointers, since xmlFreeDoc releases
// the whole tree with the last reference.
struct XMLNode::Storage {
    xmlDocPtr document = nullptr;
    ~Storage() {
        if (document)
            xmlFreeDoc(document);
    }
};

namespace {

// Parser setup is global to the process; call_once lets several threads parse their first
// documents at the same time.
void initializeLibxml() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

void ignoreError(void*, xmlErrorPtr) {}
void ignoreGenericError(void*, const char*, ...) {}

xmlNodePtr asNode(void* p) { return static_cast<xmlNodePtr>(p); }

// libxml2 ends its messages with a newline, which would break up the sentence built around them. A
// null message gives an empty text.
std::string trimmedMessage(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The text of every text and CDATA node below `root`, in document order; iterative, so
// that a deep document cannot exhaust the stack. Entity references are not entered: their
// children are the entity's own tree, which is never expanded.
void appendDescendantText(std::string& out, xmlNodePtr root) {
    xmlNodePtr node = root->children;
    while (node) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content)
                out += reinterpret_cast<const char*>(node->content);
        } else if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling. In <a><b>x</b>y</a>, after "x" it goes up to b
        // and on to "y"; after "y" it reaches a, the root, and stops. Testing for the root first
        // keeps the walk from straying into the root's own siblings.
        while (node != root && !node->next)
            node = node->parent;
        if (node == root)
            break;
        node = node->next;
    }
}

} // namespace

XMLNode::Kind XMLNode::kind() const {
    switch (asNode(_node)->type) {
    case XML_DOCUMENT_NODE:
    case XML_HTML_DOCUMENT_NODE:
        return Kind::document;
    case XML_ELEMENT_NODE:
        return Kind::element;
    case XML_ATTRIBUTE_NODE:
        return Kind::attribute;
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
        return Kind::text;
    case XML_COMMENT_NODE:
        return Kind::comment;
    case XML_PI_NODE:
        return Kind::processingInstruction;
    default:
        return Kind::other;
    }
}

std::string XMLNode::name() const {
    auto node = asNode(_node);
    // For elements and attributes libxml2 keeps the prefix apart, so this is the local name:
    // "item" for <x:item>. Other kinds give an empty string, even a processing instruction, which
    // has a target.
    if ((node->type == XML_ELEMENT_NODE || node->type == XML_ATTRIBUTE_NODE) && node->name)
        return reinterpret_cast<const char*>(node->name);
    return {};
}

std::string XMLNode::stringValue() const {
    auto node = asNode(_node);
    std::string out;
    switch (node->type) {
    case XML_ELEMENT_NODE:
    case XML_DOCUMENT_NODE:
        appendDescendantText(out, node);
        break;
    case XML_ATTRIBUTE_NODE:
        // An attribute's value hangs below it as a list of child nodes, so the pieces are joined.
        for (xmlNodePtr child = node->children; child; child = child->next)
            if (child->type == XML_TEXT_NODE && child->content)
                out += reinterpret_cast<const char*>(child->content);
        break;
    default:
        if (node->content)
            out = reinterpret_cast<const char*>(node->content);
        break;
    }
    return out;
}

std::vector<XMLNode> XMLNode::children() const {
    std::vector<XMLNode> result;
    auto node = asNode(_node);
    // The text pieces below an attribute are not offered as nodes; stringValue() returns them
    // joined.
    if (node->type == XML_ATTRIBUTE_NODE)
        return result;
    for (xmlNodePtr child = node->children; child; child = child->next)
        result.push_back(XMLNode(_storage, child));
    return result;
}

std::vector<XMLNode> XMLNode::nodes(std::string_view xpath) const {
    auto fail = [&] {
        return NSError(XMLDocument::XMLParserErrorDomain, 1,
                       fmt::format("The XPath “{}” does not select nodes.", xpath));
    };
    std::string expression(xpath);
    // The expression is passed on as a C string, so a zero byte would silently cut it short and
    // run a different query.
    if (expression.find('\0') != std::string::npos)
        throw fail();
    std::unique_ptr<xmlXPathContext, decltype(&xmlXPathFreeContext)> context(
        xmlXPathNewContext(_storage->document), xmlXPathFreeContext);
    if (!context)
        throw fail();
    // Relative paths start at this node, while a path that begins with "/" still starts at the
    // document.
    context->node = asNode(_node);
    context->error = ignoreError;
    std::unique_ptr<xmlXPathObject, decltype(&xmlXPathFreeObject)> result(
        xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression.c_str()), context.get()),
        xmlXPathFreeObject);
    // A valid expression that yields a number, such as count(item), fails here like a malformed
    // one. A path that matches nothing is no error and gives an empty vector.
    if (!result || result->type != XPATH_NODESET)
        throw fail();
    std::vector<XMLNode> nodes;
    if (auto set = result->nodesetval) {
        nodes.reserve(static_cast<std::size_t>(set->nodeNr));
        for (int i = 0; i < set->nodeNr; ++i) {
            // Namespace nodes in a node set are copies owned by the set; they are not offered.
            if (set->nodeTab[i] && set->nodeTab[i]->type != XML_NAMESPACE_DECL)
                nodes.push_back(XMLNode(_storage, set->nodeTab[i]));
        }
    }
    return nodes;
}

// No match and an unusable expression both give nothing, but a first match without text gives an
// empty string.
std::optional<std::string> XMLNode::stringValueOfFirstNodeOnXPath(std::string_view xpath) const {
    try {
        auto found = nodes(xpath);
        if (found.empty())
            return std::nullopt;
        return found.front().stringValue();
    } catch (const NSError&) {
        return std::nullopt;
    }
}

// An error from reading the URL passes through unchanged; only parse() words its errors around the
// file's last path component.
XMLDocument::XMLDocument(const URL& url, unsigned options) {
    auto data = dataContentsOfURL(url);
    parse(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), options, url.lastPathComponent());
}

XMLDocument XMLDocument::fromData(std::string_view data, unsigned options, std::string_view name) {
    XMLDocument document;
    document.parse(data, options, name);
    return document;
}

void XMLDocument::parse(std::string_view data, unsigned options, std::string_view name) {
    initializeLibxml();
    // The few messages libxml2 still prints (encoding failures) would go to standard error;
    // the handler is per thread.
    xmlSetGenericErrorFunc(nullptr, ignoreGenericError);
    auto fail = [&](int code, const std::string& reason) {
        return NSError(XMLParserErrorDomain, code,
                       fmt::format("The XML document “{}” couldn’t be read{}{}.", name, reason.empty() ? "" : ": ",
                                   reason));
    };
    // libxml2 takes the length as an int, so a larger size would not survive the cast below.
    if (data.size() > static_cast<std::size_t>(INT_MAX))
        throw fail(1, "it is too large");
    std::unique_ptr<xmlParserCtxt, decltype(&xmlFreeParserCtxt)> context(xmlNewParserCtxt(), xmlFreeParserCtxt);
    if (!context)
        throw fail(1, "");
    // Deliberately without XML_PARSE_NOENT, XML_PARSE_DTDLOAD, XML_PARSE_DTDATTR,
    // XML_PARSE_DTDVALID, XML_PARSE_XINCLUDE and XML_PARSE_HUGE.
    int parseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Recovery lets libxml2 keep what it can of a malformed document; the check below then accepts
    // a tree that is not well formed, but still wants a root element.
    if (options & documentTidyXML)
        parseOptions |= XML_PARSE_RECOVER;
    xmlDocPtr document = xmlCtxtReadMemory(context.get(), data.data(), static_cast<int>(data.size()), nullptr,
                                           nullptr, parseOptions);
    // Storage takes over the tree before any check, so the throw below frees it too. Its
    // destructor accepts the null that a failed parse leaves.
    auto storage = std::make_shared<XMLNode::Storage>();
    storage->document = document;
    // The error belongs to the parser context, so its text has to be copied into the reason before
    // the context goes.
    xmlErrorPtr error = xmlCtxtGetLastError(context.get());
    bool wellFormed = context->wellFormed != 0;
    if (!document || (!(options & documentTidyXML) && !wellFormed) || !xmlDocGetRootElement(document)) {
        std::string reason;
        int code = 1;
        // libxml2's own code and line are used when it recorded an error; otherwise the code stays
        // 1 and the reason may be empty, which also drops the colon from the message.
        if (error && error->code != XML_ERR_OK) {
            code = error->code;
            reason = fmt::format("{} (line {})", trimmedMessage(error->message), error->line);
        } else if (document && !xmlDocGetRootElement(document)) {
            reason = "it has no root element";
        }
        throw fail(code, reason);
    }
    // Reached only on success, so a failed parse leaves _storage as it was.
    _storage = std::move(storage);
}

// Relies on a completed parse, as _storage is used unchecked. The node is the document itself, so
// its children include comments beside the root element.
XMLNode XMLDocument::rootDocument() const {
    return XMLNode(_storage, _storage->document);
}

std::optional<XMLNode> XMLDocument::rootElement() const {
    auto root = xmlDocGetRootElement(_storage->document);
    if (!root)
        return std::nullopt;
    return XMLNode(_storage, root);
}
