// Recording the reported, created, replaced and removed nodes, and taking
// removed nodes out of the store.
#include <depgraph/internal/refresh/NodeChanges.h>

#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/internal/update/SettlePending.h>

#include <string>

namespace depgraph {

void NodeChanges::removeNode(const NodeInfo& info) {
    const std::string type = info.type();
    const std::string name = info.name();
    TypeNodes& names = state_.store.typeNodes(type);
    const NodeId node = names.find(name);
    if (node == kNoNode) {
        return;
    }
    registrations_.eventLogger()->logEvent("DELETE", type, name);

    // The logger may have changed the store; remove only what we announced.
    if (names.find(name) != node) {
        return;
    }
    names.erase(name);
    recordRemoved(node);
    NodeGraph& graph = state_.graph;
    ++graph.detachCount;
    graph.retire(node);
    ++removals_;
}

void NodeChanges::recordReported(NodeId id, bool report) {
    settlePending(state_.graph);
    if (!report && state_.graph.expansionPass != 0 && !state_.changeLog.refreshing()) {
        return;  // the full expansion running asks every node it creates
    }
    state_.changeLog.recordReported(id, report);
    updates_.offerToWalk(id);
}

void NodeChanges::recordRemoved(NodeId id) {
    settlePending(state_.graph);
    state_.changeLog.recordRemoved(id);
}

}  // namespace depgraph
