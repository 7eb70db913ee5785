#include <SwiftUI/ViewGraph.h>

#include <Combine/ObservableObject.h>
#include <Foundation/DispatchQueue.h>
#include <Foundation/MainThread.h>
#include <SwiftUI/NSViewRepresentable.h>

#include <algorithm>
#include <unordered_map>

namespace SwiftUI {

struct ViewGraph::Build {
    std::size_t generation = 0;
    std::vector<Presentation> presentations;
    std::vector<std::shared_ptr<const Combine::ObservableObject>> observed;
};

ViewGraph::ViewGraph(AnyView root, EnvironmentValues environment)
    : _rootView(std::move(root)), _environment(std::move(environment)) {}

ViewGraph::~ViewGraph() {
    for (auto& [identity, storage] : _storage)
        if (storage.platform)
            dismantle(*storage.platform);
}

void ViewGraph::dismantle(PlatformSlot& slot) {
    if (slot.view && slot.description && slot.description->dismantle)
        slot.description->dismantle(*slot.view, slot.coordinator);
    slot.view.reset();
}

void ViewGraph::buildPlatformView(const detail::ViewDescription& description,
                                  const std::shared_ptr<const Identity>& identity,
                                  const EnvironmentValues& environment,
                                  const std::shared_ptr<const View>& owner, ViewNode& node, Build& build) {
    std::shared_ptr<PlatformSlot> slot;
    {
        auto& storage = _storage[identity];
        storage.generation = build.generation;
        if (!storage.platform)
            storage.platform = std::make_shared<PlatformSlot>();
        slot = storage.platform;
    }
    // The latest value of the view serves, and is kept for taking its AppKit view down.
    slot->description = description.platformView;
    slot->owner = owner;
    if (!slot->view) {
        NSViewRepresentableContext context{slot->description->makeCoordinator(), environment};
        slot->coordinator = context.coordinator;
        slot->view = slot->description->make(context);
    }
    if (slot->view) {
        NSViewRepresentableContext context{slot->coordinator, environment};
        slot->description->update(*slot->view, context);
    }
    node.platformView = slot->view;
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
    std::vector<std::shared_ptr<ViewNode>> nodes;
    this->build(_rootView, Identity::root(), _environment, nullptr, nodes, build);
    _currentBuild = nullptr;

    std::vector<std::shared_ptr<PlatformSlot>> gone;
    std::erase_if(_storage, [&](const auto& entry) {
        if (entry.second.generation == build.generation)
            return false;
        if (entry.second.platform)
            gone.push_back(entry.second.platform);
        return true;
    });
    for (const auto& slot : gone)
        dismantle(*slot);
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

void ViewGraph::build(const AnyView& view, const std::shared_ptr<const Identity>& place,
                      const EnvironmentValues& environment, const std::shared_ptr<const View>& owner,
                      std::vector<std::shared_ptr<ViewNode>>& out, Build& build) {
    using Form = detail::ViewDescription::Form;
    const auto& description = view.description();
    const auto identity =
        description.explicitIdentity ? Identity::element(place, *description.explicitIdentity, 0) : place;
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
                storage =
                    Storage{description.viewType,
                            std::vector<std::shared_ptr<void>>(description.properties.size()), 0, nullptr};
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
        std::unordered_map<AnyHashable, std::size_t> seen;
        for (const auto& [id, element] : description.elements) {
            auto occurrence = seen[id]++;
            this->build(element, Identity::element(identity, id, occurrence), *inner, owner, out, build);
        }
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
        if (description.platformView)
            buildPlatformView(description, identity, *inner, owner, *node, build);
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
        if (description.frameLimits)
            node.frameLimits = description.frameLimits;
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
