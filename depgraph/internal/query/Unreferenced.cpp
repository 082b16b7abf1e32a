// The nodes no stored node names as a parent, by name.
#include <depgraph/internal/query/NodeQueries.h>

namespace depgraph {

std::vector<NodeInfo> NodeQueries::unreferencedNodes() const {
    return toInfos(view_.validater().unreferencedNodes(), nullptr);
}

std::vector<NodeInfo> NodeQueries::unreferencedNodesOfType(const std::string& type) const {
    return toInfos(view_.validater().unreferencedNodes(), &type);
}

std::vector<NodeInfo> NodeQueries::toInfos(const std::vector<const DependencyNode*>& nodes,
                                           const std::string* onlyType) const {
    static const std::string kNone;
    const NodeGraph& graph = view_.graph();
    std::vector<NodeInfo> infos;
    infos.reserve(nodes.size());
    for (const DependencyNode* address : nodes) {
        const NodeId id = graph.pool.idOf(address);
        // Only a node still stored here is reported by its name: a removed
        // one has lost it, and a replaced one's name now stands for its
        // successor, which may well be referenced.
        const bool named = id != kNoNode && view_.store().storedHere(id);
        const DependencyNode* node = named ? &graph[id] : nullptr;
        const std::string& type = named ? graph.typeName(node->type()) : kNone;
        if (onlyType == nullptr || type == *onlyType) {
            infos.emplace_back(type, named ? node->name() : kNone);
        }
    }
    return infos;
}

}  // namespace depgraph
