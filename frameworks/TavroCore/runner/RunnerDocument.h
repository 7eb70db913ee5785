#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct GumboInternalNode;
struct GumboInternalOutput;

// The page's markup as a read-only tree of elements, for the code's `document`. Elements are
// numbered in document order; -1 stands for the document itself.
class RunnerDocument {
public:
    // `html` must outlive the document. When the tree would take more than `budget` bytes,
    // `tooLarge` is called, and must not return.
    RunnerDocument(const std::string& html, std::size_t budget, void (*tooLarge)());
    ~RunnerDocument();
    RunnerDocument(const RunnerDocument&) = delete;
    RunnerDocument& operator=(const RunnerDocument&) = delete;

    // A selector of compounds (a tag or "*", then #id, .class, [attr] and [attr=value] in any
    // number), separated by white space for descendants. Nothing for any other syntax.
    struct Compound {
        std::string tag; // lower case; empty for any
        std::vector<std::string> ids;
        std::vector<std::string> classes;
        struct Attribute {
            std::string name; // lower case
            std::optional<std::string> value;
        };
        std::vector<Attribute> attributes;
    };
    using Selector = std::vector<Compound>;
    static std::optional<Selector> parseSelector(std::string_view text);

    // The elements inside `scope` that the selector matches, in document order; the
    // selector's outer compounds may match outside the scope, as in a browser.
    std::vector<int> select(int scope, const Selector& selector, bool firstOnly) const;
    std::size_t elementCount() const { return _elements.size(); }
    std::optional<std::string> attribute(int element, std::string_view name) const;
    std::string textContent(int element) const;
    std::string innerHTML(int element) const;

private:
    struct Element {
        const GumboInternalNode* node;
        std::string tag;
        int parent; // -1 for none
        int end;    // one past the last element inside it
    };
    void index(const GumboInternalNode* root);
    bool matches(int element, const Compound& compound) const;

    GumboInternalOutput* _output = nullptr;
    std::vector<Element> _elements;
};
