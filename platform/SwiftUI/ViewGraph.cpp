#include <SwiftUI/ViewGraph.h>

#include <Combine/ObservableObject.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>

#include <algorithm>
#include <bit>

namespace SwiftUI {

namespace {

// How many earlier elements share each element's id. Ids should be unique; a repeated one
// still gets a place of its own.
std::vector<std::size_t> occurrences(const detail::ForEachElements& elements) {
    auto count = elements.size();
    std::vector<std::size_t> result(count);
    if (count < 2)
        return result;
    std::vector<std::size_t> hash(count);
    for (std::size_t i = 0; i < count; ++i)
        hash[i] = elements.idHash(i);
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
                result[i] = ++seen[first - 1];
                break;
            }
        }
    }
    return result;
}

} // namespace

struct ViewGraph::Build {
    std::size_t generation = 0;
    std::vector<Presentation> presentations;
    std::vector<std::shared_ptr<const Combine::ObservableObject>> observed;
};

ViewGraph::ViewGraph(AnyView root, EnvironmentValues environment)
    : _rootView(std::move(root)), _environment(std::move(environment)) {}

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
    std::vector<std::shared_ptr<ViewNode>> nodes;
    this->build(_rootView, Identity::root(), _environment, nullptr, nodes, build);
    _currentBuild = nullptr;

    std::erase_if(_storage, [&](const auto& entry) { return entry.second.generation != build.generation; });
    updateSubscriptions(build.observed);

    auto root = std::make_shared<ViewNode>();
    root->identity = Identity::root();
    root->children.assign(nodes.begin(), nodes.end());
    _rootNode = std::move(root);
    _presentations = std::move(build.presentations);
    ++_updateCount;
    if (_didUpdate)
        _didUpdate();
    return true;
}

void ViewGraph::build(const AnyView& view, const std::shared_ptr<const Identity>& identity,
                      const EnvironmentValues& environment, const std::shared_ptr<const View>& owner,
                      std::vector<std::shared_ptr<ViewNode>>& out, Build& build) {
    using Form = detail::ViewDescription::Form;
    const auto& description = view.description();
    const EnvironmentValues* inner = &environment;
    EnvironmentValues changed;
    if (!description.environment.empty()) {
        changed = environment;
        for (const auto& write : description.environment)
            write(changed);
        inner = &changed;
    }

    auto first = out.size();
    switch (description.form) {
    case Form::empty:
        break;
    case Form::custom: {
        {
            // The reference is not held across the body: building it may add places.
            auto& storage = _storage[identity];
            if (storage.type != description.viewType || storage.slots.size() != description.properties.size())
                storage = Storage{description.viewType,
                                  std::vector<std::shared_ptr<void>>(description.properties.size()), 0};
            storage.generation = build.generation;
            for (std::size_t i = 0; i < description.properties.size(); ++i) {
                PropertyUpdate update{*this, storage.slots[i], *inner};
                description.properties[i]->update(update);
            }
        }
        auto body = description.view->body();
        this->build(body, Identity::child(identity, 0), *inner, description.view, out, build);
        break;
    }
    case Form::forEach: {
        // Each element's views live only while they are built.
        const auto& elements = *description.elements;
        auto occurrence = occurrences(elements);
        for (std::size_t i = 0; i < elements.size(); ++i)
            this->build(elements.view(i), Identity::element(identity, elements.id(i), occurrence[i]), *inner,
                        owner, out, build);
        break;
    }
    case Form::primitive: {
        auto node = std::make_shared<ViewNode>();
        node->kind = description.kind;
        node->text = description.text;
        node->systemImage = description.systemImage;
        node->role = description.role;
        node->identity = identity;
        node->controls = description.controls;
        node->owner = owner;
        std::vector<std::shared_ptr<ViewNode>> children;
        for (std::size_t i = 0; i < description.children.size(); ++i)
            this->build(description.children[i], Identity::child(identity, i), *inner, owner, children,
                        build);
        if (description.kind == "List")
            for (const auto& child : children)
                child->isListRow = true;
        node->children.assign(children.begin(), children.end());
        out.push_back(std::move(node));
        break;
    }
    }

    for (auto i = first; i < out.size(); ++i) {
        auto& node = *out[i];
        node.attributes.insert(node.attributes.end(), description.attributes.begin(),
                               description.attributes.end());
        if (description.tag)
            node.tag = description.tag;
    }
    for (const auto& presentation : description.presentations)
        build.presentations.push_back(Presentation{identity, presentation, *inner, owner});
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
