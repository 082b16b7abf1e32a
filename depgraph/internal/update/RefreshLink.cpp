// The update passes' calls into the refresh side of their manager.
#include <depgraph/internal/update/RefreshLink.h>

#include <depgraph/internal/core/ManagerCore.h>

namespace depgraph {

void RefreshLink::appendParents(NodeId id, std::vector<NodeId>& out) const {
    // A resolved, current list is read straight from the graph: what the
    // parent lists would answer, without their call chain or checks.
    if (!core_.graph_->appendCurrentParents(id, out)) {
        core_.parentLists_.append(id, out);
    }
}

void RefreshLink::appendNodes(const std::vector<NodeInfo>& infos, std::vector<NodeId>& out) const {
    core_.nodeLookup_.appendNodes(infos, out);
}

void RefreshLink::throwCycle(NodeId repeated, const std::vector<NodeId>& path) const {
    core_.cycleErrors_.throwCycle(repeated, path);
}

bool RefreshLink::changeCutoff() const {
    return core_.modes_.changeCutoff();
}

bool RefreshLink::refreshing() const {
    return core_.changeLog_.refreshing();
}

bool RefreshLink::reportsWaiting() const {
    return !core_.changeLog_.nothingToAsk();
}

std::vector<NodeId>& RefreshLink::pendingList() const {
    return core_.changeLog_.pending();
}

}  // namespace depgraph
