/*
 * Gives views places that compare equal across rebuilds, and turns recorded nodes into text. A
 * place is a chain of shared parents whose hash folds in the whole chain, so comparing two
 * different places mostly ends at the first step. A node holds its text and symbol in one string,
 * filled by setStrings() and split again when lineDescription() reads it. treeDescription() walks
 * a node and its children depth first, adding one such line for each.
 */
#include <SwiftUI/ViewNode.h>

namespace SwiftUI {

namespace {

// Writes the parent before its children, so the indent alone tells who contains whom. Child
// pointers must not be null.
void appendTree(const ViewNode& node, int depth, std::string& text) {
    text.append(static_cast<std::size_t>(depth) * 2, ' ');
    text += node.lineDescription();
    text += '\n';
    for (const auto& child : node.children)
        appendTree(*child, depth + 1, text);
}

} // namespace

// The order of mixing matters, because the seed is shifted before the value is folded in: child 1
// of child 2 hashes apart from child 2 of child 1.
std::size_t hashCombine(std::size_t seed, std::size_t value) {
    return seed ^ (value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2));
}

// _hash is declared after _parent and before _id, and members are set in that order. So the hash
// reads the parent already stored and the id not yet moved away; reordering the fields would break
// this.
Identity::Identity(std::shared_ptr<const Identity> parent, std::size_t index, std::optional<AnyHashable> id,
                   std::size_t occurrence)
    : _parent(std::move(parent)), _hash(stepHash(_parent ? _parent->_hash : 0, index,
                                                 id ? std::optional(id->hash()) : std::nullopt, occurrence)),
      _id(std::move(id)), _index(static_cast<std::uint32_t>(index)),
      _occurrence(static_cast<std::uint32_t>(occurrence)) {}

// Must stay the one formula for place hashes: the constructor uses it too, so a hash worked out
// before a place exists equals the hash of the place made later.
std::size_t Identity::stepHash(std::size_t parentHash, std::size_t index, std::optional<std::size_t> idHash,
                               std::size_t occurrence) {
    auto seed = hashCombine(parentHash, index);
    if (idHash)
        seed = hashCombine(seed, *idHash);
    return hashCombine(seed, occurrence);
}

std::shared_ptr<const Identity> Identity::root() {
    return std::make_shared<const Identity>(nullptr, 0, std::nullopt, 0);
}

std::shared_ptr<const Identity> Identity::child(const std::shared_ptr<const Identity>& parent,
                                                std::size_t index) {
    return std::make_shared<const Identity>(parent, index, std::nullopt, 0);
}

// The index stays 0, so an element that moves from row 3 to row 0 keeps its place. Two elements
// with the id "a" differ by occurrence, 0 and 1.
std::shared_ptr<const Identity> Identity::element(const std::shared_ptr<const Identity>& parent,
                                                  const AnyHashable& id, std::size_t occurrence) {
    return std::make_shared<const Identity>(parent, 0, id, occurrence);
}

bool operator==(const Identity& a, const Identity& b) {
    const Identity* x = &a;
    const Identity* y = &b;
    while (x && y) {
        // Both chains have met in a shared ancestor, so all the steps above are equal too.
        if (x == y)
            return true;
        if (x->_hash != y->_hash || x->_index != y->_index || x->_occurrence != y->_occurrence ||
            x->_id.has_value() != y->_id.has_value() || (x->_id && !(*x->_id == *y->_id)))
            return false;
        x = x->_parent.get();
        y = y->_parent.get();
    }
    // True only when both chains ended together; a place never equals one that is deeper or
    // shallower.
    return x == y;
}

// The first attribute with the name wins. One without a value gives an empty string, which is not
// the same as nullopt.
std::optional<std::string> ViewNode::attribute(const std::string& name) const {
    for (const auto& a : attributes)
        if (a.name == name)
            return a.value;
    return std::nullopt;
}

// "Save" with "star" is stored as "Savestar" with a text length of 4, where text() and
// systemImage() cut it. Neither argument may view this node's own string, which is overwritten
// here.
void ViewNode::setStrings(std::string_view text, std::string_view systemImage) {
    _strings.reserve(text.size() + systemImage.size());
    _strings.assign(text).append(systemImage);
    _textLength = static_cast<std::uint32_t>(text.size());
}

std::string ViewNode::lineDescription() const {
    // An empty Text still prints its quotes, while other kinds leave out an empty text.
    std::string line(kind);
    if (!text().empty() || kind == "Text")
        line.append(" \"").append(text()).append("\"");
    if (!systemImage().empty())
        line.append(" symbol: ").append(systemImage());
    if (role)
        line += " role: " + describe(*role);
    if (auto isOn = controls ? controls->isOn() : nullptr)
        line += isOn->get() ? " on" : " off";
    if (auto value = controls ? controls->value() : nullptr)
        line += " value: \"" + value->get() + "\"";
    // The binding holds a tag, so the title comes from the first direct child with an equal tag.
    // When no option matches, nothing is printed.
    if (auto selection = controls ? controls->selection() : nullptr) {
        auto selected = selection->get();
        for (const auto& option : children)
            if (option->tag && *option->tag == selected) {
                line.append(" selection: \"").append(option->text()).append("\"");
                break;
            }
    }
    if (!attributes.empty()) {
        line += " [";
        for (std::size_t i = 0; i < attributes.size(); ++i) {
            if (i)
                line += ", ";
            line += attributes[i].name;
            if (!attributes[i].value.empty())
                line += ": " + attributes[i].value;
        }
        line += "]";
    }
    return line;
}

std::string ViewNode::treeDescription() const {
    std::string text;
    appendTree(*this, 0, text);
    return text;
}

} // namespace SwiftUI
