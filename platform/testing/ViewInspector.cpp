/*
 * Searches a hosted view tree depth first and turns matches into handles made of the host, the
 * node's identity and a description of what was sought. A handle keeps no node: later reads and
 * actions ask the host for its tree again and walk from the root to that identity, which is how a
 * handle survives a rebuild. Actions climb the resulting chain from its lower end to the nearest
 * node with a fitting control. A failed single lookup records a non-fatal test failure and yields
 * a handle with a null identity, so callers always get an object they can use.
 */
#include <testing/ViewInspector.h>

#include <SwiftUI/Views.h>

#include <gtest/gtest.h>

#include <functional>

namespace platform::testing {

namespace {

using Node = SwiftUI::ViewNode;
using NodePointer = std::shared_ptr<const Node>;

// An unset field accepts anything, so an empty query matches every node. Set fields are compared
// for equality, not as substrings: the text "Save" does not match a node whose text is "Save as".
bool matches(const Node& node, const NodeQuery& query) {
    return (!query.text || node.text() == *query.text) &&
           (!query.symbol || node.systemImage() == *query.symbol) &&
           (!query.role || node.role == query.role) && (!query.kind || node.kind == *query.kind);
}

// Appends matches in pre-order: a parent before its descendants, siblings in their own order. A
// match is still searched inside, so nested matches are all reported. The start node itself is
// never tested, and it must not be null.
void collect(const NodePointer& node, const NodeQuery& query, std::vector<NodePointer>& found) {
    for (const auto& child : node->children) {
        if (matches(*child, query))
            found.push_back(child);
        collect(child, query, found);
    }
}

// Backtracking search that leaves the path in `chain`, root first and match last. A branch without
// the match takes back what it pushed: looking for D under C in A(B, C(D)) gives A, B, then A
// again, then A, C, D. Identities are compared by value, so an equal identity in a rebuilt tree
// matches too.
bool chainTo(const NodePointer& node, const SwiftUI::Identity& identity, std::vector<NodePointer>& chain) {
    chain.push_back(node);
    if (node->identity && *node->identity == identity)
        return true;
    for (const auto& child : node->children)
        if (chainTo(child, identity, chain))
            return true;
    chain.pop_back();
    return false;
}

std::vector<InspectedNode> handles(const std::shared_ptr<NSHostingView>& host,
                                   const std::vector<NodePointer>& nodes, const NodeQuery& query) {
    std::vector<InspectedNode> result;
    for (const auto& node : nodes)
        result.emplace_back(host, node->identity, describe(query));
    return result;
}

// A missing root counts as no match. After a failure the handle has a null identity, which later
// calls treat like a node that is gone.
InspectedNode first(const std::shared_ptr<NSHostingView>& host, const NodePointer& root,
                    const NodeQuery& query) {
    std::vector<NodePointer> found;
    if (root)
        collect(root, query, found);
    if (found.empty()) {
        ADD_FAILURE() << "No node with " << describe(query) << " in\n" << host->treeDescription();
        return InspectedNode(host, nullptr, describe(query));
    }
    return InspectedNode(host, found.front()->identity, describe(query));
}

} // namespace

// Joins the given fields in a fixed order for failure messages: kind "Button" with text "Save"
// gives `kind Button, text "Save"`.
std::string describe(const NodeQuery& query) {
    std::string text;
    auto add = [&](const std::string& part) { text += (text.empty() ? "" : ", ") + part; };
    if (query.kind)
        add("kind " + *query.kind);
    if (query.text)
        add("text \"" + *query.text + "\"");
    if (query.symbol)
        add("symbol " + *query.symbol);
    if (query.role)
        add("role " + SwiftUI::describe(*query.role));
    return text.empty() ? "anything" : text;
}

ViewInspector::ViewInspector(std::shared_ptr<NSHostingView> host) : _host(std::move(host)) {}

ViewInspector ViewInspector::of(const NSWindow& window) {
    auto host = std::dynamic_pointer_cast<NSHostingView>(window.contentView());
    if (!host)
        ADD_FAILURE() << "The window \"" << window.title() << "\" hosts no declarative views";
    // ADD_FAILURE does not stop the test, so an empty view stands in for the missing host and
    // later queries still have something to search.
    return ViewInspector(host ? host : std::make_shared<NSHostingView>(SwiftUI::EmptyView()));
}

InspectedNode ViewInspector::find(const NodeQuery& query) const {
    return first(_host, _host->tree(), query);
}

std::vector<InspectedNode> ViewInspector::findAll(const NodeQuery& query) const {
    std::vector<NodePointer> found;
    collect(_host->tree(), query, found);
    return handles(_host, found, query);
}

bool ViewInspector::contains(const NodeQuery& query) const {
    return !findAll(query).empty();
}

// Takes the direct children of the first list in tree order, whatever their kind. No list gives an
// empty result and no test failure.
std::vector<InspectedNode> ViewInspector::rows() const {
    std::vector<NodePointer> lists;
    collect(_host->tree(), NodeQuery{.kind = "List"}, lists);
    if (lists.empty())
        return {};
    std::vector<InspectedNode> result;
    for (const auto& row : lists.front()->children)
        result.emplace_back(_host, row->identity, "a row");
    return result;
}

// The text must equal that of a node below the row; the row node's own text is not compared.
InspectedNode ViewInspector::row(const std::string& text) const {
    for (auto& row : rows())
        if (row.contains(NodeQuery{.text = text}))
            return row;
    ADD_FAILURE() << "No row holds \"" << text << "\" in\n" << _host->treeDescription();
    return InspectedNode(_host, nullptr, "a row with \"" + text + "\"");
}

// A missing window, a missing sheet and a sheet whose content is no hosting view all give nullopt,
// without failing the test.
std::optional<ViewInspector> ViewInspector::sheet() const {
    auto window = _host->window();
    auto sheet = window ? window->attachedSheet() : nullptr;
    auto host = sheet ? std::dynamic_pointer_cast<NSHostingView>(sheet->contentView()) : nullptr;
    if (!host)
        return std::nullopt;
    return ViewInspector(host);
}

InspectedNode::InspectedNode(std::shared_ptr<NSHostingView> host,
                             std::shared_ptr<const SwiftUI::Identity> identity, std::string sought)
    : _host(std::move(host)), _identity(std::move(identity)), _sought(std::move(sought)) {}

// A handle from a failed find has a null identity and ends in this failure as well, so acting on
// it adds a second message to the test.
std::vector<NodePointer> InspectedNode::chain() const {
    std::vector<NodePointer> chain;
    auto root = _host->tree();
    if (!_identity || !root || !chainTo(root, *_identity, chain)) {
        ADD_FAILURE() << "The node with " << _sought << " is gone from\n" << _host->treeDescription();
        chain.clear();
    }
    return chain;
}

// Makes the same walk as chain() but records no failure, so a test can check that a node has
// disappeared.
bool InspectedNode::exists() const {
    std::vector<NodePointer> chain;
    auto root = _host->tree();
    return _identity && root && chainTo(root, *_identity, chain);
}

std::shared_ptr<const SwiftUI::ViewNode> InspectedNode::node() const {
    auto nodes = chain();
    return nodes.empty() ? nullptr : nodes.back();
}

std::string InspectedNode::text() const {
    auto current = node();
    return current ? std::string(current->text()) : std::string();
}

InspectedNode InspectedNode::find(const NodeQuery& query) const {
    auto current = node();
    // node() has already recorded the failure here, so the empty handle is returned without
    // another one.
    if (!current)
        return InspectedNode(_host, nullptr, describe(query));
    return first(_host, current, query);
}

std::vector<InspectedNode> InspectedNode::findAll(const NodeQuery& query) const {
    std::vector<NodePointer> found;
    if (auto current = node())
        collect(current, query, found);
    return handles(_host, found, query);
}

bool InspectedNode::contains(const NodeQuery& query) const {
    return !findAll(query).empty();
}

// Starts at the node itself and goes towards the root, so tapping a label inside a button reaches
// the button, and with nested candidates the innermost wins. An empty chain has already failed the
// test in chain().
std::shared_ptr<const SwiftUI::ViewNode>
InspectedNode::control(const std::string& what,
                       const std::function<bool(const SwiftUI::ViewNode&)>& can) const {
    auto nodes = chain();
    if (nodes.empty())
        return nullptr;
    for (auto it = nodes.rbegin(); it != nodes.rend(); ++it)
        if (can(**it))
            return *it;
    ADD_FAILURE() << "The node with " << _sought << " is in no " << what;
    return nullptr;
}

// The controls are held while they act: a rebuild that the action runs hands the node new ones.
void InspectedNode::tap() const {
    if (auto button =
            control("button", [](const Node& node) { return node.controls && node.controls->isButton(); }))
        if (auto controls = button->controls)
            controls->press();
}

void InspectedNode::type(const std::string& text) const {
    if (auto field =
            control("text field", [](const Node& node) { return node.controls && node.controls->value(); }))
        if (auto controls = field->controls)
            controls->value()->set(text);
}

void InspectedNode::toggle() const {
    if (auto toggle =
            control("toggle", [](const Node& node) { return node.controls && node.controls->isOn(); }))
        if (auto controls = toggle->controls)
            controls->isOn()->set(!controls->isOn()->get());
}

void InspectedNode::pick(const std::string& optionText) const {
    auto picker =
        control("picker", [](const Node& node) { return node.controls && node.controls->selection(); });
    if (!picker)
        return;
    std::vector<NodePointer> options;
    collect(picker, NodeQuery{.text = optionText}, options);
    // The tag is the value written to the selection, so nodes with the right text but no tag are
    // passed over, and the first tagged one is chosen.
    for (const auto& option : options)
        if (option->tag) {
            auto controls = picker->controls;
            controls->selection()->set(*option->tag);
            return;
        }
    ADD_FAILURE() << "The picker \"" << picker->text() << "\" has no option \"" << optionText << "\"";
}

} // namespace platform::testing
