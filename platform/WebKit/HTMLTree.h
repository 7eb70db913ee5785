#pragma once

#include <gumbo.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// A page parsed by gumbo from the markup PageResources::boundedMarkup wrote, with the text
// it points into. Freed without deep recursion however deep the page was.
class HTMLTree {
public:
    explicit HTMLTree(std::string markup);
    ~HTMLTree();
    HTMLTree(const HTMLTree&) = delete;
    HTMLTree& operator=(const HTMLTree&) = delete;

    const GumboNode* document() const { return _output->document; }

    static std::optional<std::string_view> attribute(const GumboNode* node, const char* name);
    // An HTML element (or template) of this tag.
    static bool isHTMLElement(const GumboNode* node, GumboTag tag);

private:
    std::string _markup;
    GumboOptions _options = kGumboDefaultOptions;
    GumboOutput* _output = nullptr;
};

} // namespace platform
