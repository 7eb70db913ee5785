/*
 * Finds a view's properties by letting their constructors report to the collector active on the
 * current thread, and links their storage to the graph.
 */
#include <SwiftUI/DynamicProperty.h>

#include <SwiftUI/ViewGraph.h>

namespace SwiftUI {

DynamicProperty::Collector*& DynamicProperty::activeCollector() {
    thread_local Collector* collector = nullptr;
    return collector;
}

// Collectors nest like a stack: each remembers the one before it and its destructor restores that
// one, so they must be destroyed in reverse order.
DynamicProperty::Collector::Collector() : _previous(activeCollector()) {
    activeCollector() = this;
}

DynamicProperty::Collector::~Collector() {
    activeCollector() = _previous;
}

void DynamicProperty::enlist() {
    // With no collector active, a property is constructed without being recorded.
    if (auto collector = activeCollector())
        collector->_properties.push_back(this);
}

void DynamicProperty::observe(ViewGraph& graph,
                              const std::shared_ptr<const Combine::ObservableObject>& object) {
    graph.observe(object);
}

std::weak_ptr<ViewGraph> DynamicProperty::weakGraph(ViewGraph& graph) {
    return graph.weak_from_this();
}

void DynamicProperty::StateStorage::didChange() const {
    ViewGraph::setNeedsUpdate(graph);
}

} // namespace SwiftUI
