#pragma once

#include <SwiftUI/EnvironmentValues.h>

#include <memory>
#include <vector>

namespace Combine {
class ObservableObject;
}

namespace SwiftUI {

class ViewGraph;

// What a view's property is given each time its view is built at its place in a graph.
struct PropertyUpdate {
    ViewGraph& graph;
    // What the graph keeps for this property at this place, across rebuilds; empty the
    // first time.
    std::shared_ptr<void>& storage;
    const EnvironmentValues& environment;
};

// A property that the framework updates before it asks the view for its body: State,
// ObservedObject, Environment. A view declares them as data members; they are found when
// the view value is taken into an AnyView, so no list of them needs to be written.
class DynamicProperty {
public:
    virtual ~DynamicProperty() = default;

protected:
    DynamicProperty() { enlist(); }
    DynamicProperty(const DynamicProperty&) { enlist(); }
    DynamicProperty(DynamicProperty&&) noexcept { enlist(); }
    DynamicProperty& operator=(const DynamicProperty&) = default;
    DynamicProperty& operator=(DynamicProperty&&) noexcept = default;

    virtual void update(PropertyUpdate& update) = 0;

    // Registers the observed object's changes with the graph for this build.
    static void observe(ViewGraph& graph, const std::shared_ptr<const Combine::ObservableObject>& object);

    // A value that the graph keeps for a State, and that asks for a rebuild when it changes.
    struct StateStorage {
        std::weak_ptr<ViewGraph> graph;
        void didChange() const;
    };
    static std::weak_ptr<ViewGraph> weakGraph(ViewGraph& graph);

private:
    friend class AnyView;
    friend class ViewGraph;
    void enlist();

    // Collects the properties of a view value while it is moved to where the graph keeps
    // it; the properties are constructed in declaration order.
    class Collector {
    public:
        Collector();
        ~Collector();
        Collector(const Collector&) = delete;
        Collector& operator=(const Collector&) = delete;
        std::vector<DynamicProperty*> take() { return std::move(_properties); }

    private:
        friend class DynamicProperty;
        std::vector<DynamicProperty*> _properties;
        Collector* _previous;
    };
    static Collector*& activeCollector();
};

} // namespace SwiftUI
