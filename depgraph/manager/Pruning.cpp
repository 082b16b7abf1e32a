// Unreferenced nodes and the pruners that remove them.
#include <depgraph/manager/ManagerCore.h>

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
    return toInfos(validater_.unreferencedNodes(), nullptr);
}

std::vector<NodeInfo> ManagerCore::unreferencedNodesOfType(const std::string& type) const {
    return toInfos(validater_.unreferencedNodes(), &type);
}

std::vector<NodeInfo> ManagerCore::toInfos(const std::vector<const DependencyNode*>& nodes,
                                           const std::string* onlyType) const {
    static const NodeIdentity kUnknown;
    std::vector<NodeInfo> infos;
    infos.reserve(nodes.size());
    for (const DependencyNode* node : nodes) {
        const NodeIdentity* found = findIdentity(*identities_, node);
        // A node that was replaced since the expansion keeps its identity
        // entry, but the name now stands for its successor, which may well
        // be referenced: report it as gone, like a removed node.
        if (found != nullptr && findStoredNode(found->first, found->second) != node) {
            found = nullptr;
        }
        const NodeIdentity& identity = found == nullptr ? kUnknown : *found;
        if (onlyType == nullptr || identity.first == *onlyType) {
            infos.emplace_back(identity.first, identity.second);
        }
    }
    return infos;
}

}  // namespace depgraph
