#pragma once

#include <SwiftUI/EnvironmentValues.h>
#include <SwiftUI/View.h>
#include <SwiftUI/ViewDescription.h>
#include <SwiftUI/ViewNode.h>

#include <Combine/AnyCancellable.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Combine {
class ObservableObject;
}

namespace SwiftUI {

// A sheet or alert that a view asked for in the last build, with the place and the
// environment of that view.
struct Presentation {
    std::shared_ptr<const Identity> identity;
    detail::PresentationDescription description;
    EnvironmentValues environment;
    std::shared_ptr<const View> owner;
};

// Builds a root view into recorded nodes and keeps what must outlive one build: the
// state of every view by its place, and the observation of the objects views follow.
// Every change asks for a rebuild at the next main-loop turn, so a burst of changes in
// one turn makes one rebuild. Every body runs again on a rebuild; where a place's nodes
// come out as they were, the previous ones are kept, so a rebuild allocates for what
// changed only. Main thread, except setNeedsUpdate().
class ViewGraph : public std::enable_shared_from_this<ViewGraph> {
public:
    static std::shared_ptr<ViewGraph> make(AnyView root, EnvironmentValues environment = {});

    const AnyView& rootView() const { return _rootView; }
    void setRootView(AnyView root);
    void setEnvironment(EnvironmentValues environment);

    void setNeedsUpdate();
    // Asks the graph, while it exists, for a rebuild; from any thread. Off the main thread
    // the graph is not even taken, since only the main thread may be the one to release it.
    static void setNeedsUpdate(const std::weak_ptr<ViewGraph>& graph);
    bool needsUpdate() const { return _needsUpdate; }
    // Rebuilds now when a change asked for it or nothing is built yet; true when it did.
    bool updateIfNeeded();

    // The nodes of the last build, as the children of one node without a kind.
    const std::shared_ptr<const ViewNode>& rootNode() const { return _rootNode; }
    // The last build's nodes as text, one line per node.
    std::string treeDescription() const;
    const std::vector<Presentation>& presentations() const { return _presentations; }
    // The AppKit views that the last build's representable views show, in the tree's order.
    const std::vector<std::shared_ptr<NSView>>& platformViews() const { return _platformViews; }
    std::size_t updateCount() const { return _updateCount; }
    // Places whose views keep state now.
    std::size_t storedViewCount() const { return _storage.size(); }

    // Called after every rebuild.
    void setDidUpdate(std::function<void()> didUpdate) { _didUpdate = std::move(didUpdate); }

    ViewGraph(AnyView root, EnvironmentValues environment);
    // Dismantles the AppKit views that its representable views still show.
    ~ViewGraph();

private:
    friend class DynamicProperty;
    struct Build;
    // The AppKit view of a representable view's place, with what takes it down.
    struct PlatformSlot {
        std::shared_ptr<NSView> view;
        std::shared_ptr<void> coordinator;
        std::shared_ptr<detail::PlatformViewDescription> description;
        std::shared_ptr<const View> owner;
        std::size_t generation = 0;
    };
    struct Place;
    class Previous;
    struct Context;
    struct Storage {
        std::optional<std::type_index> type;
        std::vector<std::shared_ptr<void>> slots;
        std::size_t generation = 0;
    };
    // Finds the storage of a place being built without making its identity first.
    struct PlaceHash : IdentityHash {
        using is_transparent = void;
        using IdentityHash::operator();
        std::size_t operator()(const Place& place) const;
    };
    struct PlaceEqual : IdentityEqual {
        using is_transparent = void;
        using IdentityEqual::operator();
        bool operator()(const std::shared_ptr<const Identity>& identity, const Place& place) const;
        bool operator()(const Place& place, const std::shared_ptr<const Identity>& identity) const;
    };
    // One list for all nodes with the same attributes: the rows of a list mostly have.
    class AttributeLists {
    public:
        AttributeList share(const std::vector<Attribute>& attributes, const Frame* frameLimits);

    private:
        std::unordered_multimap<std::size_t, std::weak_ptr<const AttributeList::Shared>> _lists;
        std::size_t _kept = 32;
    };
    struct Subscription {
        std::shared_ptr<const Combine::ObservableObject> object;
        Combine::AnyCancellable cancellable;
    };

    void build(const AnyView& view, const Place& place, const Context& context, Build& build);
    void buildPrimitive(const detail::ViewDescription& description, const Place& place,
                        const Context& context, Build& build);
    void observe(const std::shared_ptr<const Combine::ObservableObject>& object);
    // Makes the AppKit view of a representable view's place the first time and brings it
    // up to date every time.
    void buildPlatformView(const detail::ViewDescription& description, const Place& place,
                           const Context& context, Build& build);
    static void dismantle(PlatformSlot& slot);
    void updateSubscriptions(const std::vector<std::shared_ptr<const Combine::ObservableObject>>& observed);

    AnyView _rootView;
    EnvironmentValues _environment;
    std::shared_ptr<const ViewNode> _rootNode;
    std::vector<std::shared_ptr<NSView>> _platformViews;
    std::vector<Presentation> _presentations;
    std::shared_ptr<const Identity> _rootIdentity = Identity::root();
    AttributeLists _attributeLists;
    std::unordered_map<std::shared_ptr<const Identity>, Storage, PlaceHash, PlaceEqual> _storage;
    // Apart from the state: few places have one, and a place's state is sought often.
    std::unordered_map<std::shared_ptr<const Identity>, PlatformSlot, PlaceHash, PlaceEqual> _platformSlots;
    std::map<const Combine::ObservableObject*, Subscription> _subscriptions;
    Build* _currentBuild = nullptr;
    std::size_t _generation = 0;
    std::size_t _updateCount = 0;
    bool _needsUpdate = true;
    bool _updateScheduled = false;
    std::function<void()> _didUpdate;
};

} // namespace SwiftUI
