#pragma once

#include <SwiftUI/AnyHashable.h>
#include <SwiftUI/Binding.h>
#include <SwiftUI/Styles.h>
#include <SwiftUI/View.h>
#include <SwiftUI/ViewDescription.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SwiftUI {

// Mixes `value` into a hash.
std::size_t hashCombine(std::size_t seed, std::size_t value);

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
    // The step from the parent: a position, or an element's id with its occurrence.
    std::size_t index() const { return _index; }
    const AnyHashable* id() const { return _id ? &*_id : nullptr; }
    std::size_t occurrence() const { return _occurrence; }
    friend bool operator==(const Identity& a, const Identity& b);

    // The hash of the place one step below a parent with `parentHash`: the index-th child,
    // or the element whose id has `idHash`. Lets a place be sought before it is made.
    static std::size_t stepHash(std::size_t parentHash, std::size_t index, std::optional<std::size_t> idHash,
                                std::size_t occurrence);

    Identity(std::shared_ptr<const Identity> parent, std::size_t index, std::optional<AnyHashable> id,
             std::size_t occurrence);

private:
    std::shared_ptr<const Identity> _parent;
    std::size_t _hash;
    std::optional<AnyHashable> _id;
    std::uint32_t _index;
    std::uint32_t _occurrence;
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

// The modifiers of a node, in order, with the bounds of the outermost .frame() among
// them. Nodes with the same ones share one list.
class AttributeList {
public:
    struct Shared {
        std::vector<Attribute> attributes;
        std::optional<Frame> frameLimits;
    };

    AttributeList() = default;
    explicit AttributeList(std::shared_ptr<const Shared> shared) : _shared(std::move(shared)) {}

    std::size_t size() const { return _shared ? _shared->attributes.size() : 0; }
    bool empty() const { return size() == 0; }
    const Attribute& operator[](std::size_t i) const { return _shared->attributes[i]; }
    const Attribute* begin() const { return _shared ? _shared->attributes.data() : nullptr; }
    const Attribute* end() const { return begin() + size(); }
    const Frame* frameLimits() const {
        return _shared && _shared->frameLimits ? &*_shared->frameLimits : nullptr;
    }

private:
    std::shared_ptr<const Shared> _shared;
};

// One node of the recorded tree that a graph builds from a body: what a person would
// see and what they can do with it. A rebuild keeps the node of a place whose content is
// unchanged, handing it that build's controls and owner, so those are always the latest.
struct ViewNode {
    std::shared_ptr<const Identity> identity;
    std::string_view kind;

private:
    // The text and then the symbol, in one: most nodes have neither, few have both.
    std::string _strings;
    std::uint32_t _textLength = 0;

public:
    // A Text's text; the title of a button, label, toggle, field or picker.
    std::string_view text() const { return std::string_view(_strings).substr(0, _textLength); }
    std::string_view systemImage() const { return std::string_view(_strings).substr(_textLength); }
    void setStrings(std::string_view text, std::string_view systemImage);
    std::optional<ButtonRole> role;
    bool isListRow = false;
    AttributeList attributes;
    std::vector<std::shared_ptr<const ViewNode>> children;
    std::optional<AnyHashable> tag;

    std::shared_ptr<const ViewControls> controls;
    // The view whose body made this node: its closures may use it.
    std::shared_ptr<const View> owner;

    std::optional<std::string> attribute(const std::string& name) const;
    // The bounds of the outermost .frame() of the view that made this node, if any.
    const Frame* frameLimits() const { return attributes.frameLimits(); }

    // The node and everything inside it, one line per node, indented by two spaces per
    // level: kind, text in quotes, symbol, state, then the attributes in brackets.
    std::string treeDescription() const;
    std::string lineDescription() const;
};

} // namespace SwiftUI
