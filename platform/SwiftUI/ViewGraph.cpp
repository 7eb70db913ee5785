#include <SwiftUI/ViewGraph.h>

#include <Combine/ObservableObject.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <SwiftUI/NSViewRepresentable.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <iterator>
#include <typeinfo>
#include <utility>

namespace SwiftUI {

namespace {

using Nodes = std::vector<std::shared_ptr<const ViewNode>>;

// The modifiers of the views around a node that make no node of their own (a view of the
// application's own, a ForEach): the node takes them after its own, innermost first.
struct InheritedAttributes {
    const std::vector<Attribute>* attributes;
    const InheritedAttributes* outer;
};

// The hash of each element's id, and how many earlier elements share it. Ids should be
// unique; a repeated one still gets a place of its own.
struct ElementKeys {
    std::vector<std::size_t> hash;
    std::vector<std::size_t> occurrence;

    explicit ElementKeys(const detail::ForEachElements& elements)
        : hash(elements.size()), occurrence(elements.size()) {
        auto count = elements.size();
        for (std::size_t i = 0; i < count; ++i)
            hash[i] = elements.idHash(i);
        if (count < 2)
            return;
        // Open addressing over the first element of every id; `seen` counts the ones after it.
        auto mask = std::bit_ceil(count * 2) - 1;
        std::vector<std::size_t> firstPlusOne(mask + 1);
        std::vector<std::size_t> seen(count);
        for (std::size_t i = 0; i < count; ++i) {
            for (auto slot = hash[i] & mask;; slot = (slot + 1) & mask) {
                auto& first = firstPlusOne[slot];
                if (!first) {
                    first = i + 1;
                    break;
                }
                if (hash[first - 1] == hash[i] && elements.sameId(first - 1, i)) {
                    occurrence[i] = ++seen[first - 1];
                    break;
                }
            }
        }
    }
};

// The entry of a place in a table of places, made if there is none. The place takes the
// entry's identity, so that none is made for it.
template <class Map, class Place> typename Map::mapped_type& entryAt(Map& map, const Place& place) {
    auto found = map.find(place);
    if (found == map.end())
        found = map.emplace(place.resolve(), typename Map::mapped_type{}).first;
    else
        place.adopt(found->first);
    return found->second;
}

bool sameFrame(const Frame* a, const Frame* b) {
    return a == b || (a && b && *a == *b);
}

// Asks for the memory from `start` on to be brought into the cache.
[[gnu::always_inline]] inline void prefetch(const void* start, std::size_t size) {
    constexpr std::uintptr_t line = 64;
    auto address = reinterpret_cast<std::uintptr_t>(start);
    for (auto at = address & ~(line - 1); at < address + size; at += line)
        __builtin_prefetch(reinterpret_cast<const void*>(at));
}

// Lets go of the last build's tree. The new tree keeps most of its nodes, so this mostly
// counts them down, each far from the last in memory: the counts (kept just before each
// node, in the same block) are fetched a few nodes ahead.
void release(std::shared_ptr<const ViewNode> tree) {
    std::vector<Nodes> lists;
    auto letGo = [&](std::shared_ptr<const ViewNode>& node) {
        // A node that only this tree holds goes, and its children are let go of in turn.
        if (node.use_count() == 1 && !node->children.empty())
            lists.push_back(std::move(const_cast<ViewNode&>(*node).children));
        node.reset();
    };
    letGo(tree);
    while (!lists.empty()) {
        auto nodes = std::move(lists.back());
        lists.pop_back();
        for (std::size_t i = 0; i < nodes.size(); ++i) {
            if (i + 8 < nodes.size())
                prefetch(reinterpret_cast<const char*>(nodes[i + 8].get()) - 16, 16);
            letGo(nodes[i]);
        }
    }
}

} // namespace

// A place while it is being built. Its identity is taken from the previous build where the
// place was already, and made only where it is new, so a rebuild makes few identities.
struct ViewGraph::Place {
    const Place* parent = nullptr;
    std::size_t index = 0;
    // An element's place: its ForEach's elements and its position among them.
    const detail::ForEachElements* elements = nullptr;
    std::size_t element = 0;
    std::size_t occurrence = 0;
    std::size_t hash = 0;
    // The place that .id() gives a view, below the one where it stands: the id is the step.
    const AnyHashable* explicitId = nullptr;
    // The identity once known: the previous build's, which outlives the build, or one made.
    mutable const std::shared_ptr<const Identity>* identity = nullptr;
    mutable std::shared_ptr<const Identity> made = nullptr;

    Place child(std::size_t i) const {
        return Place{this, i, nullptr, 0, 0, Identity::stepHash(hash, i, std::nullopt, 0)};
    }
    Place elementPlace(const detail::ForEachElements& all, std::size_t i, const ElementKeys& keys) const {
        auto n = keys.occurrence[i];
        return Place{this, 0, &all, i, n, Identity::stepHash(hash, 0, keys.hash[i], n)};
    }
    Place identified(const AnyHashable& id) const {
        return Place{this, 0, nullptr, 0, 0, Identity::stepHash(hash, 0, id.hash(), 0), &id};
    }

    // Whether `known` stands for this place.
    bool is(const Identity& known) const {
        const Place* place = this;
        const Identity* other = &known;
        while (place && other) {
            if (place->identity)
                return **place->identity == *other;
            if (place->hash != other->hash() || place->index != other->index() ||
                place->occurrence != other->occurrence())
                return false;
            auto id = other->id();
            if (place->elements     ? !id || !place->elements->idIs(place->element, *id)
                : place->explicitId ? !id || !(*id == *place->explicitId)
                                    : id != nullptr)
                return false;
            place = place->parent;
            other = other->parent().get();
        }
        return !place && !other;
    }

    // Takes `known`, which stands for this place, and its parents for the places above.
    void adopt(const std::shared_ptr<const Identity>& known) const {
        const std::shared_ptr<const Identity>* next = &known;
        for (const Place* place = this; place && !place->identity && *next; place = place->parent) {
            place->identity = next;
            next = &(*next)->parent();
        }
    }

    const std::shared_ptr<const Identity>& resolve() const {
        if (!identity) {
            made = elements     ? Identity::element(parent->resolve(), elements->id(element), occurrence)
                   : explicitId ? Identity::element(parent->resolve(), *explicitId, 0)
                                : Identity::child(parent->resolve(), index);
            identity = &made;
        }
        return *identity;
    }
};

// The previous build's children of a node, sought in order: a rebuild mostly finds each
// where it was, or a few places on when some before it went; others by their place.
class ViewGraph::Previous {
public:
    explicit Previous(const Nodes* nodes) : _nodes(nodes) {}

    const std::shared_ptr<const ViewNode>* find(const Place& place) {
        // Once all are found, what comes is new: the rows a list gained.
        if (!_nodes || _found == _nodes->size())
            return nullptr;
        const auto& nodes = *_nodes;
        for (auto i = _cursor; i < std::min(nodes.size(), _cursor + lookAhead); ++i)
            if (place.is(*nodes[i]->identity))
                return take(i);
        if (_byHash.empty()) {
            _byHash.reserve(nodes.size());
            for (std::size_t i = 0; i < nodes.size(); ++i)
                _byHash.emplace_back(nodes[i]->identity->hash(), i);
            std::sort(_byHash.begin(), _byHash.end());
        }
        auto [from, to] =
            std::equal_range(_byHash.begin(), _byHash.end(), std::pair{place.hash, std::size_t{0}},
                             [](const auto& a, const auto& b) { return a.first < b.first; });
        for (auto it = from; it != to; ++it)
            if (place.is(*nodes[it->second]->identity))
                return take(it->second);
        return nullptr;
    }

private:
    static constexpr std::size_t lookAhead = 8;
    // The rows of a long list lie far apart in memory, and comparing one waits on every
    // node of it in turn. Each row taken fetches the rows after it, one level deeper the
    // nearer they are, so that a row is in the cache when its turn comes.
    static constexpr std::size_t longList = 16;
    static constexpr std::size_t fetchDepth = 6;

    const std::shared_ptr<const ViewNode>* take(std::size_t i) {
        _cursor = i + 1;
        ++_found;
        const auto& nodes = *_nodes;
        if (nodes.size() >= longList) {
            for (std::size_t ahead = 1; ahead <= fetchDepth && i + ahead < nodes.size(); ++ahead)
                fetch(*nodes[i + ahead], fetchDepth - ahead);
        }
        return &nodes[i];
    }

    // Fetches what comparing `node` reads `level / 2` levels below it: the nodes there at
    // an even level, what they point to at an odd one (and, one level on, an element's id
    // that its identity points to). The optimiser sees no effect in a fetch and would drop
    // the calls, so it is kept out of its sight.
    [[gnu::noipa]] static void fetch(const ViewNode& node, std::size_t level) {
        if (level >= 2) {
            if (auto id = node.identity->id(); id && level == 2)
                prefetch(id->address(), 64);
            for (const auto& child : node.children)
                fetch(*child, level - 2);
        } else if (level == 0) {
            prefetch(&node, sizeof(ViewNode));
        } else {
            prefetch(node.identity.get(), sizeof(Identity));
            prefetch(node.children.data(), node.children.size() * sizeof(node.children[0]));
            prefetch(node.text().data(), node.text().size() + node.systemImage().size());
            prefetch(node.controls.get(), 64); // a button's action is kept in the block
        }
    }

    const Nodes* _nodes;
    std::size_t _cursor = 0;
    std::size_t _found = 0;
    std::vector<std::pair<std::size_t, std::size_t>> _byHash;
};

// What a view is built with from the views around it.
struct ViewGraph::Context {
    const EnvironmentValues* environment = nullptr;
    // The view whose body holds this one.
    const std::shared_ptr<const View>* owner = nullptr;
    const InheritedAttributes* inherited = nullptr;
    // The outermost wrapper's tag wins over the ones inside it.
    const AnyHashable* tag = nullptr;
    // So do its frame limits.
    const Frame* frameLimits = nullptr;
    bool isListRow = false;
    // The previous build's children of the node that will hold this view's nodes.
    Previous* previous = nullptr;
};

namespace {

// A node made for the node being built around it: the previous build's, still held there
// (so that keeping it costs no count), or a new one.
struct Built {
    const std::shared_ptr<const ViewNode>* kept = nullptr;
    std::shared_ptr<const ViewNode> made = nullptr;

    const ViewNode* get() const { return kept ? kept->get() : made.get(); }
    std::shared_ptr<const ViewNode> take() { return kept ? *kept : std::move(made); }
};
using BuiltNodes = std::vector<Built>;

// The nodes of the last build that the built ones are, in order.
bool same(const Nodes& nodes, BuiltNodes::const_iterator from, BuiltNodes::const_iterator to) {
    return std::equal(nodes.begin(), nodes.end(), from, to,
                      [](const auto& node, const Built& built) { return node.get() == built.get(); });
}

// Takes the built nodes into a node's children. Counting a kept node up touches its count,
// which for the rows of a long list lies far from the last one's: it is fetched ahead.
Nodes take(BuiltNodes::iterator from, BuiltNodes::iterator to) {
    Nodes nodes;
    nodes.reserve(static_cast<std::size_t>(to - from));
    for (auto it = from; it != to; ++it) {
        if (to - it > 8 && it[8].kept)
            prefetch(reinterpret_cast<const char*>(it[8].kept->get()) - 16, 16);
        nodes.push_back(it->take());
    }
    return nodes;
}

} // namespace

struct ViewGraph::Build {
    std::size_t generation = 0;
    std::vector<Presentation> presentations;
    std::vector<std::shared_ptr<const Combine::ObservableObject>> observed;
    // The nodes built so far for the nodes being built around them, innermost last.
    BuiltNodes nodes;
    std::vector<Attribute> attributes;
    std::vector<std::shared_ptr<NSView>> platformViews;
};

AttributeList ViewGraph::AttributeLists::share(const std::vector<Attribute>& attributes,
                                               const Frame* frameLimits) {
    if (attributes.empty() && !frameLimits)
        return {};
    std::size_t hash = attributes.size();
    for (const auto& attribute : attributes)
        hash = hashCombine(hashCombine(hash, std::hash<std::string>()(attribute.name)),
                           std::hash<std::string>()(attribute.value));
    auto [from, to] = _lists.equal_range(hash);
    for (auto it = from; it != to; ++it)
        if (auto list = it->second.lock();
            list && list->attributes == attributes &&
            sameFrame(list->frameLimits ? &*list->frameLimits : nullptr, frameLimits))
            return AttributeList(std::move(list));
    // Lists no node holds any more go once the table has doubled.
    if (_lists.size() >= 2 * _kept) {
        std::erase_if(_lists, [](const auto& entry) { return entry.second.expired(); });
        _kept = std::max<std::size_t>(_lists.size(), 32);
    }
    auto list = std::make_shared<const AttributeList::Shared>(
        AttributeList::Shared{attributes, frameLimits ? std::optional<Frame>(*frameLimits) : std::nullopt});
    _lists.emplace(hash, list);
    return AttributeList(std::move(list));
}

std::size_t ViewGraph::PlaceHash::operator()(const Place& place) const {
    return place.hash;
}

bool ViewGraph::PlaceEqual::operator()(const std::shared_ptr<const Identity>& identity,
                                       const Place& place) const {
    return place.is(*identity);
}

bool ViewGraph::PlaceEqual::operator()(const Place& place,
                                       const std::shared_ptr<const Identity>& identity) const {
    return place.is(*identity);
}

ViewGraph::ViewGraph(AnyView root, EnvironmentValues environment)
    : _rootView(std::move(root)), _environment(std::move(environment)) {}

ViewGraph::~ViewGraph() {
    for (auto& [identity, slot] : _platformSlots)
        dismantle(slot);
}

void ViewGraph::dismantle(PlatformSlot& slot) {
    if (slot.view && slot.description && slot.description->dismantle)
        slot.description->dismantle(*slot.view, slot.coordinator);
    slot.view.reset();
}

void ViewGraph::buildPlatformView(const detail::ViewDescription& description, const Place& place,
                                  const Context& context, Build& build) {
    // The entry stays where it is while the view's own code runs.
    auto& slot = entryAt(_platformSlots, place);
    slot.generation = build.generation;
    // A representable view of another type at the place is another view.
    const auto& owner = *context.owner;
    if (slot.view && slot.owner && owner && typeid(*slot.owner) != typeid(*owner))
        dismantle(slot);
    // The latest value of the view serves, and is kept for taking its AppKit view down.
    slot.description = description.platformView;
    slot.owner = owner;
    if (!slot.view) {
        NSViewRepresentableContext made{slot.description->makeCoordinator(), *context.environment};
        slot.coordinator = made.coordinator;
        slot.view = slot.description->make(made);
    }
    if (slot.view) {
        NSViewRepresentableContext updated{slot.coordinator, *context.environment};
        slot.description->update(*slot.view, updated);
        build.platformViews.push_back(slot.view);
    }
}

std::shared_ptr<ViewGraph> ViewGraph::make(AnyView root, EnvironmentValues environment) {
    auto graph = std::make_shared<ViewGraph>(std::move(root), std::move(environment));
    graph->_needsUpdate = false;
    graph->setNeedsUpdate();
    return graph;
}

void ViewGraph::setRootView(AnyView root) {
    _rootView = std::move(root);
    setNeedsUpdate();
}

void ViewGraph::setEnvironment(EnvironmentValues environment) {
    _environment = std::move(environment);
    setNeedsUpdate();
}

void ViewGraph::setNeedsUpdate(const std::weak_ptr<ViewGraph>& graph) {
    if (!platform::isMainThread()) {
        DispatchQueue::main().async([graph] { setNeedsUpdate(graph); });
        return;
    }
    if (auto strong = graph.lock())
        strong->setNeedsUpdate();
}

void ViewGraph::setNeedsUpdate() {
    platform::assertMainThread();
    _needsUpdate = true;
    if (_updateScheduled)
        return;
    _updateScheduled = true;
    DispatchQueue::main().async([weak = weak_from_this()] {
        if (auto graph = weak.lock()) {
            graph->_updateScheduled = false;
            graph->updateIfNeeded();
        }
    });
}

bool ViewGraph::updateIfNeeded() {
    platform::assertMainThread();
    if ((!_needsUpdate && _rootNode) || _currentBuild)
        return false;
    _needsUpdate = false;
    Build build;
    build.generation = ++_generation;
    _currentBuild = &build;
    Place root{.hash = _rootIdentity->hash(), .identity = &_rootIdentity};
    Previous previous(_rootNode ? &_rootNode->children : nullptr);
    static const std::shared_ptr<const View> noOwner;
    this->build(_rootView, root,
                Context{.environment = &_environment, .owner = &noOwner, .previous = &previous}, build);
    _currentBuild = nullptr;

    std::erase_if(_storage, [&](const auto& entry) { return entry.second.generation != build.generation; });
    std::vector<PlatformSlot> gone;
    std::erase_if(_platformSlots, [&](auto& entry) {
        if (entry.second.generation == build.generation)
            return false;
        gone.push_back(std::move(entry.second));
        return true;
    });
    for (auto& slot : gone)
        dismantle(slot);
    updateSubscriptions(build.observed);

    if (!_rootNode || !same(_rootNode->children, build.nodes.begin(), build.nodes.end())) {
        auto node = std::make_shared<ViewNode>();
        node->identity = _rootIdentity;
        node->children = take(build.nodes.begin(), build.nodes.end());
        release(std::exchange(_rootNode, std::move(node)));
    }
    _presentations = std::move(build.presentations);
    _platformViews = std::move(build.platformViews);
    ++_updateCount;
    if (_didUpdate)
        _didUpdate();
    return true;
}

void ViewGraph::build(const AnyView& view, const Place& standing, const Context& context, Build& build) {
    using Form = detail::ViewDescription::Form;
    const auto& description = view.description();
    // A view given an id stands at a place of its own, one step below where it stands.
    std::optional<Place> identified;
    const Place& place = description.explicitIdentity
                             ? identified.emplace(standing.identified(*description.explicitIdentity))
                             : standing;
    Context inner = context;
    EnvironmentValues changed;
    if (!description.environment.empty()) {
        changed = *context.environment;
        for (const auto& write : description.environment)
            write(changed);
        inner.environment = &changed;
    }
    // A view without a node of its own hands its modifiers and tag to the nodes it makes.
    InheritedAttributes wrapping{&description.attributes, context.inherited};
    if (description.form != Form::primitive) {
        if (!description.attributes.empty())
            inner.inherited = &wrapping;
        if (!inner.tag && description.tag)
            inner.tag = &*description.tag;
        if (!inner.frameLimits && description.frameLimits)
            inner.frameLimits = &*description.frameLimits;
    }

    switch (description.form) {
    case Form::empty:
        break;
    case Form::custom: {
        {
            // The reference is not held across the body: building it may add places.
            auto& storage = entryAt(_storage, place);
            if (storage.type != description.viewType || storage.slots.size() != description.properties.size())
                storage = Storage{description.viewType,
                                  std::vector<std::shared_ptr<void>>(description.properties.size()), 0};
            storage.generation = build.generation;
            for (std::size_t i = 0; i < description.properties.size(); ++i) {
                PropertyUpdate update{*this, storage.slots[i], *inner.environment};
                description.properties[i]->update(update);
            }
        }
        auto body = description.view->body();
        inner.owner = &description.view;
        this->build(body, place.child(0), inner, build);
        break;
    }
    case Form::forEach: {
        // Each element's views live only while they are built.
        const auto& elements = *description.elements;
        ElementKeys keys(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            this->build(elements.view(i), place.elementPlace(elements, i, keys), inner, build);
        break;
    }
    case Form::primitive:
        buildPrimitive(description, place, inner, build);
        break;
    }

    for (const auto& presentation : description.presentations)
        build.presentations.push_back(
            Presentation{place.resolve(), presentation, *inner.environment, *context.owner});
}

namespace {

// Whether the previous build's node shows what the description now makes of it.
bool shows(const ViewNode& node, const detail::ViewDescription& description,
           const InheritedAttributes* inherited, const AnyHashable* tag, const Frame* frameLimits,
           bool isListRow, BuiltNodes::const_iterator children, BuiltNodes::const_iterator childrenEnd) {
    if (node.kind != description.kind || node.text() != description.text ||
        node.systemImage() != description.systemImage || node.role != description.role ||
        node.isListRow != isListRow || node.tag.has_value() != (tag != nullptr) ||
        (tag && !(*node.tag == *tag)) || !sameFrame(node.frameLimits(), frameLimits))
        return false;
    std::size_t next = 0;
    auto follows = [&](const std::vector<Attribute>& attributes) {
        for (const auto& attribute : attributes)
            if (next >= node.attributes.size() || !(node.attributes[next++] == attribute))
                return false;
        return true;
    };
    if (!follows(description.attributes))
        return false;
    for (auto outer = inherited; outer; outer = outer->outer)
        if (!follows(*outer->attributes))
            return false;
    return next == node.attributes.size() && same(node.children, children, childrenEnd);
}

} // namespace

void ViewGraph::buildPrimitive(const detail::ViewDescription& description, const Place& place,
                               const Context& context, Build& build) {
    const std::shared_ptr<const ViewNode>* previous =
        context.previous ? context.previous->find(place) : nullptr;
    if (previous)
        place.adopt((*previous)->identity);
    // Its AppKit view is the place's, brought up to date whether or not the node is kept.
    if (description.platformView)
        buildPlatformView(description, place, context, build);

    Previous previousChildren(previous ? &(*previous)->children : nullptr);
    Context inside{.environment = context.environment,
                   .owner = context.owner,
                   .isListRow = description.kind == "List",
                   .previous = &previousChildren};
    auto first = static_cast<std::ptrdiff_t>(build.nodes.size());
    for (std::size_t i = 0; i < description.children.size(); ++i)
        this->build(description.children[i], place.child(i), inside, build);
    auto children = build.nodes.begin() + first;

    const AnyHashable* tag = context.tag ? context.tag : description.tag ? &*description.tag : nullptr;
    const Frame* frameLimits = context.frameLimits       ? context.frameLimits
                               : description.frameLimits ? &*description.frameLimits
                                                         : nullptr;
    if (previous && shows(**previous, description, context.inherited, tag, frameLimits, context.isListRow,
                          children, build.nodes.end())) {
        // What a person can do with it belongs to this build's views.
        auto& kept = const_cast<ViewNode&>(**previous);
        if (kept.controls != description.controls)
            kept.controls = description.controls;
        if (kept.owner != *context.owner)
            kept.owner = *context.owner;
        build.nodes.erase(children, build.nodes.end());
        build.nodes.push_back(Built{.kept = previous});
        return;
    }

    auto node = std::make_shared<ViewNode>();
    node->kind = description.kind;
    node->setStrings(description.text, description.systemImage);
    node->role = description.role;
    auto& attributes = build.attributes;
    attributes.assign(description.attributes.begin(), description.attributes.end());
    for (auto outer = context.inherited; outer; outer = outer->outer)
        attributes.insert(attributes.end(), outer->attributes->begin(), outer->attributes->end());
    node->attributes = _attributeLists.share(attributes, frameLimits);
    node->children = take(children, build.nodes.end());
    node->identity = place.resolve();
    if (tag)
        node->tag = *tag;
    node->isListRow = context.isListRow;
    node->controls = description.controls;
    node->owner = *context.owner;
    build.nodes.erase(build.nodes.begin() + first, build.nodes.end());
    build.nodes.push_back(Built{.made = std::move(node)});
}

void ViewGraph::observe(const std::shared_ptr<const Combine::ObservableObject>& object) {
    if (_currentBuild && object)
        _currentBuild->observed.push_back(object);
}

void ViewGraph::updateSubscriptions(
    const std::vector<std::shared_ptr<const Combine::ObservableObject>>& observed) {
    std::map<const Combine::ObservableObject*, Subscription> kept;
    for (const auto& object : observed) {
        if (kept.count(object.get()))
            continue;
        auto existing = _subscriptions.find(object.get());
        if (existing != _subscriptions.end()) {
            kept.emplace(object.get(), std::move(existing->second));
            _subscriptions.erase(existing);
            continue;
        }
        std::weak_ptr<ViewGraph> weak = weak_from_this();
        auto cancellable = object->objectWillChange().sink([weak] { setNeedsUpdate(weak); });
        kept.emplace(object.get(), Subscription{object, std::move(cancellable)});
    }
    _subscriptions = std::move(kept);
}

std::string ViewGraph::treeDescription() const {
    std::string text;
    if (!_rootNode)
        return text;
    for (const auto& child : _rootNode->children)
        text += child->treeDescription();
    return text;
}

} // namespace SwiftUI

namespace SwiftUI::detail {

AnyView platformView(std::shared_ptr<PlatformViewDescription> description) {
    struct Maker : AnyView {
        explicit Maker(std::shared_ptr<ViewDescription> made) : AnyView(std::move(made)) {}
    };
    auto made = std::make_shared<ViewDescription>();
    made->form = ViewDescription::Form::primitive;
    made->kind = "NSView";
    made->platformView = std::move(description);
    return Maker(std::move(made));
}

} // namespace SwiftUI::detail
