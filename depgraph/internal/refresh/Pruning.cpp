// Unreferenced nodes and the pruners that remove them.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/interfaces/IPruneUnreferencedNodes.h>

namespace depgraph {

bool ManagerCore::pruneNodes() {
    // Cleared on every way out, also when a pruner throws.
    struct PruningFlag {
        explicit PruningFlag(bool& flag) : flag(flag) { flag = true; }
        ~PruningFlag() { flag = false; }
        bool& flag;
    } pruning(pruning_);

    bool removedAny = false;
    for (const auto& [type, pruner] : pruners_) {
        // Every pruner is called, whatever the earlier ones answered.
        const bool removed = pruner->prune();
        removedAny = removedAny || removed;
    }
    return removedAny;
}

std::vector<NodeInfo> ManagerCore::unreferencedNodes() const {
    return toInfos(unreferencedEntries(), nullptr);
}

std::vector<NodeInfo> ManagerCore::unreferencedNodesOfType(const std::string& type) const {
    return toInfos(unreferencedEntries(), &type);
}

std::vector<NodeInfo> ManagerCore::toInfos(const std::vector<NodeId>& nodes,
                                           const std::string* onlyType) const {
    static const std::string kNone;
    const NodeGraph& graph = *graph_;
    std::vector<NodeInfo> infos;
    infos.reserve(nodes.size());
    for (const NodeId id : nodes) {
        const DependencyNode* node = &graph[id];
        // Only a node still stored here is reported by its name: a removed
        // one has lost it, and a replaced one's name now stands for its
        // successor, which may well be referenced.
        const bool named = node != nullptr && findStoredNode(graph.typeName(node->type()),
                                                            node->name()) == node;
        const std::string& type = named ? graph.typeName(node->type()) : kNone;
        if (onlyType == nullptr || type == *onlyType) {
            infos.emplace_back(type, named ? node->name() : kNone);
        }
    }
    return infos;
}

}  // namespace depgraph
