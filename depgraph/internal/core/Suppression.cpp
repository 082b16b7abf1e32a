// Holding single nodes back from updates (the queries that report it are
// with the other selections).
#include <depgraph/internal/core/ManagerCore.h>

namespace depgraph {

void ManagerCore::suppress(const NodeInfo& info) {
    settlePending(*graph_);
    lazyBarred_ = true;
    if (DependencyNode* found = getExistingNode(info.type(), info.name())) {
        found->suppress();
    }
}

void ManagerCore::unsuppress(const NodeInfo& info) {
    settlePending(*graph_);
    if (DependencyNode* found = getExistingNode(info.type(), info.name())) {
        found->unsuppress();
    }
}

}  // namespace depgraph
