#pragma once

#include <SwiftUI/AnyHashable.h>
#include <SwiftUI/Binding.h>
#include <SwiftUI/Styles.h>
#include <SwiftUI/View.h>
#include <SwiftUI/ViewDescription.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace SwiftUI {

// Where a node stands in its graph: its parent's place and one step down, either a
// position among siblings or an element's identity. Equal places across rebuilds are
// the same view, whose state the graph keeps.
class Identity {
public:
    static std::shared_ptr<const Identity> root();
    static std::shared_ptr<const Identity> child(const std::shared_ptr<const Identity>& parent,
                                                 std::size_t index);
    // The `occurrence`-th element with this id among its siblings (ids should be unique;
    // repeated ones still get places of their own).
    static std::shared_ptr<const Identity> element(const std::shared_ptr<const Identity>& parent,
                                                   const AnyHashable& id, std::size_t occurrence);

    std::size_t hash() const { return _hash; }
    const std::shared_ptr<const Identity>& parent() const { return _parent; }
    friend bool operator==(const Identity& a, const Identity& b);

    Identity(std::shared_ptr<const Identity> parent, std::size_t index, std::optional<AnyHashable> id,
             std::size_t occurrence);

private:
    std::shared_ptr<const Identity> _parent;
    std::size_t _index;
    std::optional<AnyHashable> _id;
    std::size_t _occurrence;
    std::size_t _hash;
};

struct IdentityHash {
    std::size_t operator()(const std::shared_ptr<const Identity>& identity) const { return identity->hash(); }
};
struct IdentityEqual {
    bool operator()(const std::shared_ptr<const Identity>& a,
                    const std::shared_ptr<const Identity>& b) const {
        return *a == *b;
    }
};

// One node of the recorded tree that a graph builds from a body: what a person would
// see and what they can do with it.
struct ViewNode {
    std::string kind;
    std::string text; // a Text's text; the title of a button, label, toggle, field or picker
    std::string systemImage;
    std::optional<ButtonRole> role;
    std::vector<Attribute> attributes;
    std::vector<std::shared_ptr<const ViewNode>> children;
    std::shared_ptr<const Identity> identity;
    std::optional<AnyHashable> tag;
    bool isListRow = false;

    std::shared_ptr<const ViewControls> controls;
    // The AppKit view that a representable view shows here.
    std::shared_ptr<NSView> platformView;
    // The bounds of the outermost .frame() of the view that made this node.
    std::optional<Frame> frameLimits;
    // The view whose body made this node: its closures may use it.
    std::shared_ptr<const View> owner;

    std::optional<std::string> attribute(const std::string& name) const;

    // The node and everything inside it, one line per node, indented by two spaces per
    // level: kind, text in quotes, symbol, state, then the attributes in brackets.
    std::string treeDescription() const;
    std::string lineDescription() const;
};

} // namespace SwiftUI
