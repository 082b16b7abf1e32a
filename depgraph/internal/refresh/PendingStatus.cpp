// Pending status: a node is pending when it or any of its ancestors is.
//
// Each node's status is worked out once per pass, parents first, on an
// explicit stack; a node met again in the same pass answers with the flag
// it ended with. Right after a full expansion the same statuses come from
// one loop over the order in which the expansion finished the nodes (each
// after its parents), wherever the walk would write no record and take
// every list as it stands.
#include <depgraph/internal/refresh/PendingStatus.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/graph/ParentsFirstWalk.h>

namespace depgraph {

bool PendingStatus::pendingInFinishOrder() {
    // The walk below writes records and, for a list that may be out of date,
    // looks parents up by name; neither may be skipped. A pruner may have
    // changed the store since the expansion.
    if (logRecordActive(kLogLevel) || registrations_.hasPruners()) {
        return false;
    }
    NodeGraph& graph = state_.graph;
    const std::vector<NodeId>& order = state_.scratch.forecast.finishOrder();
    std::size_t stored = 0;
    for (const auto& [type, names] : state_.store) {
        stored += names.size();
    }
    if (stored != order.size()) {
        return false;
    }
    // Every list must be one the walk would take as it stands. The parents
    // the lists name were expanded too, so are in the order themselves: a
    // parent without an object, which the walk would look up again, is
    // caught as a node of the order without one.
    const std::uint32_t detaches = graph.detachCount;
    for (const NodeId id : order) {
        const DependencyNode& node = graph[id];
        if (!node.parentsKnown() || node.parentsUnresolved() || node.resolvedAt() != detaches ||
            !node.hasUpdateable()) {
            return false;
        }
    }
    for (const NodeId id : order) {
        DependencyNode& node = graph[id];
        if (node.isPending()) {
            continue;
        }
        const std::uint32_t begin = node.parentsBegin();
        const std::uint32_t end = begin + node.parentCount();
        for (std::uint32_t i = begin; i < end; ++i) {
            if (graph[graph.parents[i].node()].isPending()) {
                node.setPendingThroughAncestor();
                break;
            }
        }
    }
    return true;
}

void PendingStatus::updatePendingStatuses() {
    NodeGraph& graph = state_.graph;
    const PassScope pass(graph, graph.pendingPass);
    state_.scratch.forecast.startPending();
    for (auto& [type, names] : state_.store) {
        StoreWalk walk(names);
        for (NodeId id = walk.next(); id != kNoNode; id = walk.next()) {
            DependencyNode& node = graph[id];
            writeLogRecord(kLogLevel, "Update pending status for", node);
            if (node.pendingMark.isSeen(pass.id())) {
                continue;
            }
            node.pendingMark.enter(pass.id());
            state_.scratch.forecast.entering(graph);
            updatePendingStatus(id);
            graph[id].pendingMark.finish(pass.id());
        }
    }
}

void PendingStatus::updatePendingStatus(NodeId start) {
    NodeGraph& graph = state_.graph;
    const std::uint32_t id = graph.pendingPass;

    // A root frame for `start`'s parents, one frame per node on the path
    // above it; `parentPending` tells whether any of a frame's nodes turned
    // out pending. Every parent is worked out, also after one was found
    // pending.
    graph[start].startPendingStatus();
    std::vector<NodeId>& pending = state_.scratch.nodes;
    pending.clear();
    ParentsFirstWalk<Frame> walk(state_.scratch.frames, pending);
    state_.parentLists.append(start, pending);
    walk.push(kNoNode, 0);
    walk.run(
        [&](NodeId nodeId, Frame& top) {
            DependencyNode& node = graph[nodeId];
            if (node.pendingMark.isDone(id)) {
                top.parentPending = top.parentPending || node.isPending();
                return false;
            }
            if (node.pendingMark.isOnPath(id)) {
                state_.cycleErrors.throwCycle(nodeId, walk.path());
            }
            return true;
        },
        [&](NodeId nodeId, std::vector<NodeId>& list) {
            DependencyNode& node = graph[nodeId];
            node.pendingMark.enter(id);
            state_.scratch.forecast.entering(graph);
            node.startPendingStatus();
            state_.parentLists.append(nodeId, list);
        },
        [&](Frame& done, Frame* below) {
            if (below == nullptr) {
                graph[start].finishPendingStatus(done.parentPending);
                return;
            }
            DependencyNode& node = graph[done.node];
            const bool nodePending = node.finishPendingStatus(done.parentPending);
            node.pendingMark.finish(id);
            below->parentPending = below->parentPending || nodePending;
        });
}

}  // namespace depgraph
