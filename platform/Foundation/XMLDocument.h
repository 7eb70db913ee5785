#pragma once

#include <Foundation/NSError.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class URL;

// One node of an XMLDocument. It keeps its document alive.
class XMLNode {
public:
    enum class Kind { document, element, attribute, text, comment, processingInstruction, other };

    Kind kind() const;
    // The element's or attribute's name; empty for other kinds.
    std::string name() const;
    // The text of a text node or an attribute, or the text of every text and CDATA node
    // below an element or document, in order. References to entities the document
    // declares contribute nothing: they are never expanded.
    std::string stringValue() const;
    // The child nodes, in document order.
    std::vector<XMLNode> children() const;
    // The nodes an XPath selects with this node as the context node. Throws NSError for an
    // expression that does not compile or does not select nodes.
    std::vector<XMLNode> nodes(std::string_view xpath) const;
    // The string value of the first node an XPath selects, nothing when it selects none
    // (or does not compile).
    std::optional<std::string> stringValueOfFirstNodeOnXPath(std::string_view xpath) const;

    struct Storage;

private:
    friend class XMLDocument;
    XMLNode(std::shared_ptr<const Storage> storage, void* node) : _storage(std::move(storage)), _node(node) {}
    std::shared_ptr<const Storage> _storage;
    void* _node;
};

// An XML document read with libxml2. It never touches the network, never loads a DTD or
// an external entity and never expands entities, so a hostile list cannot reach files,
// servers or exponential memory.
class XMLDocument {
public:
    enum Options : unsigned {
        none = 0,
        // Reads malformed XML as far as it goes (unclosed or misnested elements, stray "&").
        documentTidyXML = 1u << 10,
    };

    // Throws NSError (Cocoa file errors for the file; the XML parser domain for a document
    // that cannot be read, even with tidying).
    XMLDocument(const URL& url, unsigned options);
    // From bytes; `name` names the document in error texts.
    static XMLDocument fromData(std::string_view data, unsigned options, std::string_view name = "document");

    XMLNode rootDocument() const;
    std::optional<XMLNode> rootElement() const;
    // The document's nodes that an XPath selects (context: the document). Throws NSError.
    std::vector<XMLNode> nodes(std::string_view xpath) const { return rootDocument().nodes(xpath); }

    static inline const std::string XMLParserErrorDomain = "NSXMLParserErrorDomain";

private:
    XMLDocument() = default;
    void parse(std::string_view data, unsigned options, std::string_view name);
    std::shared_ptr<const XMLNode::Storage> _storage;
};
