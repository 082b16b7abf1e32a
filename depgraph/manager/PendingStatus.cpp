// Pending status: a node is pending when it or any of its ancestors is.
//
// Each node's status is worked out once per pass, parents first, on an
// explicit stack; a node met again in the same pass answers with the flag
// it ended with.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/contracts/LogRecord.h>

namespace depgraph {

void ManagerCore::updatePendingStatuses() {
    NodeGraph& graph = *graph_;
    const PassScope pass(graph, graph.pendingPass);
    scratch_.forecast.startPending();
    for (auto& [type, names] : store_) {
        StoreWalk walk(names);
        for (NodeId id = walk.next(); id != kNoNode; id = walk.next()) {
            DependencyNode& node = graph[id];
            writeLogRecord(kLogLevel, "Update pending status for", node);
            if (node.pendingMark.isSeen(pass.id())) {
                continue;
            }
            node.pendingMark.enter(pass.id());
            scratch_.forecast.entering(graph);
            updatePendingStatus(id);
            graph[id].pendingMark.finish(pass.id());
        }
    }
}

void ManagerCore::updatePendingStatus(NodeId start) {
    NodeGraph& graph = *graph_;
    const std::uint32_t id = graph.pendingPass;

    // One frame per node on the path, under a root frame for `start`'s
    // parents; a frame's nodes to visit sit in pending[begin, end), and
    // `parentPending` tells whether any of them turned out pending. Every
    // parent is worked out, also after one was found pending.
    graph[start].startPendingStatus();
    std::vector<NodeId>& pending = scratch_.nodes;
    std::vector<Frame>& frames = scratch_.frames;
    pending.clear();
    frames.clear();
    appendParents(start, pending);
    frames.push_back({kNoNode, 0, pending.size(), 0, false, {}});

    const auto path = [&] {
        std::vector<NodeId> onPath;
        for (const Frame& frame : frames) {
            if (frame.node != kNoNode) {
                onPath.push_back(frame.node);
            }
        }
        return onPath;
    };

    for (;;) {
        Frame& top = frames.back();
        if (top.next < top.end) {
            const NodeId nodeId = pending[top.next++];
            DependencyNode& node = graph[nodeId];
            if (node.pendingMark.isDone(id)) {
                top.parentPending = top.parentPending || node.isPending();
            } else if (node.pendingMark.isOnPath(id)) {
                throwCycle(nodeId, path());
            } else {
                node.pendingMark.enter(id);
                scratch_.forecast.entering(graph);
                node.startPendingStatus();
                const std::size_t begin = pending.size();
                appendParents(nodeId, pending);
                frames.push_back({nodeId, begin, pending.size(), begin, false, {}});
            }
            continue;
        }
        if (top.node == kNoNode) {
            graph[start].finishPendingStatus(top.parentPending);
            return;
        }
        DependencyNode& node = graph[top.node];
        const bool nodePending = node.finishPendingStatus(top.parentPending);
        node.pendingMark.finish(id);
        pending.resize(top.begin);
        frames.pop_back();
        frames.back().parentPending = frames.back().parentPending || nodePending;
    }
}

}  // namespace depgraph
