#pragma once

#include <SwiftUI/NSHostingView.h>
#include <SwiftUI/ViewNode.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform::testing {

// What to look for in a hosted tree; every field that is given must match.
struct NodeQuery {
    std::optional<std::string> text = std::nullopt;
    std::optional<std::string> symbol = std::nullopt;
    std::optional<SwiftUI::ButtonRole> role = std::nullopt;
    std::optional<std::string> kind = std::nullopt;
};

class InspectedNode;

// Finds nodes in a hosting view's tree and acts on them as a person would. Every query
// and every action brings the tree up to date first, as the screen would be.
class ViewInspector {
public:
    explicit ViewInspector(std::shared_ptr<NSHostingView> host);
    // The hosting view that is the window's content view; fails the test when it is none.
    static ViewInspector of(const NSWindow& window);

    // The first match in tree order; fails the test when there is none.
    InspectedNode find(const NodeQuery& query) const;
    std::vector<InspectedNode> findAll(const NodeQuery& query) const;
    bool contains(const NodeQuery& query) const;
    // The rows of the first list, in order.
    std::vector<InspectedNode> rows() const;
    // The first row of the first list that holds the text; fails the test when none does.
    InspectedNode row(const std::string& text) const;
    // The views of the sheet attached to the host's window now, if any.
    std::optional<ViewInspector> sheet() const;

    std::string treeDescription() const { return _host->treeDescription(); }
    const std::shared_ptr<NSHostingView>& host() const { return _host; }

private:
    std::shared_ptr<NSHostingView> _host;
};

// A node found in a hosted tree, held by its place: after a rebuild it is the node at the
// same place (a list row follows its element when the rows change order).
class InspectedNode {
public:
    InspectedNode(std::shared_ptr<NSHostingView> host, std::shared_ptr<const SwiftUI::Identity> identity,
                  std::string sought);

    bool exists() const;
    // The node now; null when its place is gone.
    std::shared_ptr<const SwiftUI::ViewNode> node() const;
    std::string text() const;

    // Queries inside this node.
    InspectedNode find(const NodeQuery& query) const;
    std::vector<InspectedNode> findAll(const NodeQuery& query) const;
    bool contains(const NodeQuery& query) const;

    // Clicks the button that the node is or lies in.
    void tap() const;
    // Replaces the text of the field that the node is or lies in.
    void type(const std::string& text) const;
    // Switches the toggle that the node is or lies in.
    void toggle() const;
    // Chooses the option with this text in the picker that the node is or lies in.
    void pick(const std::string& optionText) const;

private:
    // The root's chain down to the node; empty when the node is gone (the test fails).
    std::vector<std::shared_ptr<const SwiftUI::ViewNode>> chain() const;
    // The nearest node from this one up that `can` accepts; fails the test when none does.
    std::shared_ptr<const SwiftUI::ViewNode>
    control(const std::string& what, const std::function<bool(const SwiftUI::ViewNode&)>& can) const;

    std::shared_ptr<NSHostingView> _host;
    std::shared_ptr<const SwiftUI::Identity> _identity;
    std::string _sought;
};

std::string describe(const NodeQuery& query);

} // namespace platform::testing
