#include <WebKit/HTMLTree.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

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

} // namespace

HTMLTree::HTMLTree(std::string markup) : _markup(std::move(markup)) {
    _options.max_errors = 0;
    _output = gumbo_parse_with_options(&_options, _markup.data(), _markup.size());
}

HTMLTree::~HTMLTree() {
    flatten(_output);
    gumbo_destroy_output(&_options, _output);
}

std::optional<std::string_view> HTMLTree::attribute(const GumboNode* node, const char* name) {
    if (auto* found = gumbo_get_attribute(&node->v.element.attributes, name))
        return std::string_view(found->value);
    return std::nullopt;
}

bool HTMLTree::isHTMLElement(const GumboNode* node, GumboTag tag) {
    return (node->type == GUMBO_NODE_ELEMENT || node->type == GUMBO_NODE_TEMPLATE) &&
           node->v.element.tag_namespace == GUMBO_NAMESPACE_HTML && node->v.element.tag == tag;
}

} // namespace platform
