// Update listeners: registration and the sets scheduled on each node.
#include <depgraph/internal/core/ManagerCore.h>

#include <memory>

namespace depgraph {

void ManagerCore::registerUpdateListener(const std::string& type, IUpdateListener& listener) {
    const DependencyNode::ListenerSet*& registered = listeners_[type];
    if (registered == nullptr || registered->count(&listener) == 0) {
        // Sets are never changed in place: nodes share them and may be
        // walking one right now. The graph keeps every set for its life.
        auto next = registered != nullptr
                        ? std::make_unique<DependencyNode::ListenerSet>(*registered)
                        : std::make_unique<DependencyNode::ListenerSet>();
        next->insert(&listener);
        registered = graph_->keep(std::move(next));
    }
    resetScheduleNodeListeners(type);
}

bool ManagerCore::unregisterUpdateListener(const std::string& type, IUpdateListener& listener) {
    const auto found = listeners_.find(type);
    if (found == listeners_.end() || found->second == nullptr ||
        found->second->count(&listener) == 0) {
        return false;
    }
    // A new set, as for a registration: nodes may share the old one.
    auto next = std::make_unique<DependencyNode::ListenerSet>(*found->second);
    next->erase(&listener);
    found->second = next->empty() ? nullptr : graph_->keep(std::move(next));
    resetScheduleNodeListeners(type);
    return true;
}

void ManagerCore::resetScheduleNodeListeners(const std::string& type) {
    TypeNodes& names = typeNodes(type);
    const DependencyNode::ListenerSet* listeners = listenersOf(type);
    NodeGraph& graph = *graph_;
    names.forEachNode([&](NodeId id) { graph[id].setScheduledListeners(listeners); });
}

const DependencyNode::ListenerSet* ManagerCore::listenersOf(const std::string& type) {
    // Null stands for the empty set, as for a type without an entry.
    if (listeners_.empty()) {
        return nullptr;
    }
    const auto found = listeners_.find(type);
    return found == listeners_.end() ? nullptr : found->second;
}

}  // namespace depgraph
