// Read-only selections over the node store, in type then name order, the
// status of a node's last own update, and the name of a node.
#include <depgraph/internal/query/NodeQueries.h>

namespace depgraph {

// Each listing walks view_.store(), which maps a type to its node ids, and reads the record behind
// each id through the graph. The status selections differ only in the predicate they hand to
// selectFromNodeStore, while allNodes and nodesOfType keep every node they walk and so can reserve
// space up front. The last two lookups handle a single node and answer with nullopt or an empty
// NodeInfo when there is nothing to report.
template <typename Predicate>
std::vector<NodeInfo> NodeQueries::selectFromNodeStore(Predicate&& predicate) const {
    const NodeGraph& graph = view_.graph();
    std::vector<NodeInfo> selected;
    for (const auto& entry : view_.store()) {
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

std::vector<NodeInfo> NodeQueries::allNodes() const {
    // Counting first lets the list be filled without reallocating: types holding 3 and 2 names
    // reserve 5 slots.
    std::size_t count = 0;
    for (const auto& [type, names] : view_.store()) {
        count += names.size();
    }
    std::vector<NodeInfo> all;
    all.reserve(count);
    const NodeGraph& graph = view_.graph();
    for (const auto& entry : view_.store()) {
        const std::string& type = entry.first;
        entry.second.forEachInOrder([&](NodeId id) { all.emplace_back(type, graph[id].name()); });
    }
    return all;
}

std::vector<NodeInfo> NodeQueries::nodesOfType(const std::string& type) const {
    std::vector<NodeInfo> nodes;
    const auto found = view_.store().find(type);
    // A type the store has no entry for gives an empty list, the same answer as a type with no
    // nodes.
    if (found == view_.store().end()) {
        return nodes;
    }
    nodes.reserve(found->second.size());
    const NodeGraph& graph = view_.graph();
    found->second.forEachInOrder([&](NodeId id) { nodes.emplace_back(type, graph[id].name()); });
    return nodes;
}

std::vector<NodeInfo> NodeQueries::getInError() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isInError(); });
}

std::vector<NodeInfo> NodeQueries::getBlockedByError() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isBlockedByError(); });
}

std::vector<NodeInfo> NodeQueries::getSuppressed() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isSuppressed(); });
}

std::vector<NodeInfo> NodeQueries::getSuppressedByDependency() const {
    return selectFromNodeStore(
        [](const DependencyNode& node) { return node.isSuppressedByDependency(); });
}

std::vector<NodeInfo> NodeQueries::getPending() const {
    return selectFromNodeStore([](const DependencyNode& node) { return node.isPending(); });
}

std::optional<UpdateStatus> NodeQueries::getLastUpdateStatus(const NodeInfo& info) const {
    const DependencyNode* node = view_.findStoredNode(info);
    // A stored node whose lastOwnUpdate() is 0 gets the same nullopt as a node that is not stored,
    // so a caller cannot tell the two apart.
    if (node == nullptr || node->lastOwnUpdate() == 0) {
        return std::nullopt;
    }
    return view_.graph().pool.ownStatus(node->id());
}

NodeInfo NodeQueries::nodeToInfo(const DependencyNode* address) const {
    const NodeGraph& graph = view_.graph();
    // The address is only translated by the pool, not dereferenced here; the record is read
    // through the id, after the kNoNode check.
    const NodeId id = graph.pool.idOf(address);
    if (id == kNoNode) {
        return NodeInfo();
    }
    const DependencyNode& node = graph[id];
    // The pool may know a node that this store does not name; it also comes back as an empty
    // NodeInfo.
    return view_.store().names(node) ? NodeInfo(graph.typeName(node.type()), node.name())
                                     : NodeInfo();
}

}  // namespace depgraph
