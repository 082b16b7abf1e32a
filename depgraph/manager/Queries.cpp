// Read-only selections over the node store, in type then name order.
#include <depgraph/manager/ManagerCore.h>

namespace depgraph {

// The predicate gets the raw node pointer, so a DependencyNode member function can be passed
// directly: std::function calls it on that pointer. The result holds type and name pairs, not
// nodes.
std::vector<NodeInfo> ManagerCore::selectFromNodeStore(
    const std::function<bool(DependencyNode*)>& predicate) const {
    std::vector<NodeInfo> selected;
    for (const auto& [type, names] : store_) {
        for (const auto& [name, node] : names) {
            if (predicate(node.get())) {
                selected.emplace_back(type, name);
            }
        }
    }
    return selected;
}

std::vector<NodeInfo> ManagerCore::allNodes() const {
    // Sizes are summed first so the list is allocated once: types with 3 and 4 nodes reserve 7
    // entries.
    std::size_t count = 0;
    for (const auto& [type, names] : store_) {
        count += names.size();
    }
    std::vector<NodeInfo> all;
    all.reserve(count);
    for (const auto& [type, names] : store_) {
        for (const auto& [name, node] : names) {
            all.emplace_back(type, name);
        }
    }
    return all;
}

std::vector<NodeInfo> ManagerCore::nodesOfType(const std::string& type) const {
    std::vector<NodeInfo> nodes;
    const auto found = store_.find(type);
    // A type that is not in the store gives an empty list here, whereas updateNodes(type) throws
    // UnknownTypeError for it.
    if (found == store_.end()) {
        return nodes;
    }
    nodes.reserve(found->second.size());
    for (const auto& [name, node] : found->second) {
        nodes.emplace_back(type, name);
    }
    return nodes;
}

std::vector<NodeInfo> ManagerCore::getInError() const {
    return selectFromNodeStore(&DependencyNode::isInError);
}

std::vector<NodeInfo> ManagerCore::getBlockedByError() const {
    return selectFromNodeStore(&DependencyNode::isBlockedByError);
}

}  // namespace depgraph
