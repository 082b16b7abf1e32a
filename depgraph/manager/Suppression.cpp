// Holding single nodes back from updates, and the queries that report it.
#include <depgraph/manager/ManagerCore.h>

namespace depgraph {

void ManagerCore::suppress(const NodeInfo& info) {
    if (DependencyNode* found = getExistingNode(info.type(), info.name())) {
        found->suppress();
    }
}

void ManagerCore::unsuppress(const NodeInfo& info) {
    if (DependencyNode* found = getExistingNode(info.type(), info.name())) {
        found->unsuppress();
    }
}

std::vector<NodeInfo> ManagerCore::getSuppressed() const {
    return selectFromNodeStore(&DependencyNode::isSuppressed);
}

std::vector<NodeInfo> ManagerCore::getSuppressedByDependency() const {
    return selectFromNodeStore(&DependencyNode::isSuppressedByDependency);
}

}  // namespace depgraph
