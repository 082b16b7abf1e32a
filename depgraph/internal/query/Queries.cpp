// Read-only selections over the node store, in type then name order, and
// the status of a node's last own update.
#include <depgraph/internal/core/ManagerCore.h>

namespace depgraph {

template <typename Predicate>
std::vector<NodeInfo> ManagerCore::selectFromNodeStore(Predicate&& predicate) const {
    const NodeGraph& graph = *graph_;
    std::vector<NodeInfo> selected;
    for (const auto& entry : store_) {
        const std::string& type = entry.first;
        entry.second.forEachInOrder([&](NodeId id) {
            const DependencyNode& node = graph[id];
            if (predicate(node)) {
                selected.emplace_back(type, node.name());
            }
        });
    }
    return selected;
}

std::vector<NodeInfo> ManagerCore::allNodes() const {
    std::size_t count = 0;
    for (const auto& [type, names] : store_) {
        count += names.size();
    }
    std::vector<NodeInfo> all;
    all.reserve(count);
    const NodeGraph& graph = *graph_;
    for (const auto& entry : store_) {
        const std::string& type = entry.first;
        entry.second.forEachInOrder([&](NodeId id) { all.emplace_back(type, graph[id].name()); });
    }
    return all;
}

std::vector<NodeInfo> ManagerCore::nodesOfType(const std::string& type) const {
    std::vector<NodeInfo> nodes;
    const auto found = store_.find(type);
    if (found == store_.end()) {
        return nodes;
    }
    nodes.reserve(found->second.size());
    const NodeGraph& graph = *graph_;
    found->second.forEachInOrder([&](NodeId id) { nodes.emplace_back(type, graph[id].name()); });
    return nodes;
}

std::vector<NodeInfo> ManagerCore::getInError() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isInError(); });
}

std::vector<NodeInfo> ManagerCore::getBlockedByError() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isBlockedByError(); });
}

std::vector<NodeInfo> ManagerCore::getSuppressed() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isSuppressed(); });
}

std::vector<NodeInfo> ManagerCore::getSuppressedByDependency() const {
    return selectFromNodeStore(
        [](const DependencyNode& node) { return node.isSuppressedByDependency(); });
}

std::vector<NodeInfo> ManagerCore::getPending() const {
    settlePending();
    return selectFromNodeStore([](const DependencyNode& node) { return node.isPending(); });
}

std::optional<UpdateStatus> ManagerCore::getLastUpdateStatus(const NodeInfo& info) const {
    const DependencyNode* node = findStoredNode(info);
    if (node == nullptr || node->lastOwnUpdate() == 0) {
        return std::nullopt;
    }
    return graph_->pool.ownStatus(node->id());
}

}  // namespace depgraph
