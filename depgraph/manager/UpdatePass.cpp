// The update passes: over the whole store, one type, or a list of nodes.
//
// A node is updated after its parents. The pass over a list keeps the path
// on an explicit stack and works on each node's own update at most once:
// a node met again after it stayed pending (in error, blocked or held back)
// answers with the flags it ended with and no message, and is tried again
// in the next pass. Messages are joined without copying (StatusChain).
//
// Each own update that runs gets the next update stamp, and its status is
// kept for getLastUpdateStatus. With the change cutoff on, a node pending
// only through its ancestors is skipped when none of its parents answered
// Updated since its own last update: its parents' stamps tell, so a change
// is seen by a child however many passes later the child is reached.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/Errors.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/manager/StatusChain.h>
#include <depgraph/node/StatusMerge.h>

#include <stdexcept>
#include <utility>

namespace depgraph {

UpdateStatus ManagerCore::updateNodes() {
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes", " Now update nodes");
    if (incrementalState_.refreshing) {
        return updatePendingNodes(nullptr);
    }
    scratch_.forecast.startUpdates();
    UpdateStatus status;
    for (auto& [type, names] : store_) {
        mergeInto(status, updateNodes(names));
    }
    return status;
}

UpdateStatus ManagerCore::updateNodes(const std::string& type) {
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes() ");
    const auto found = store_.find(type);
    if (found == store_.end()) {
        throw UnknownTypeError(type);
    }
    if (incrementalState_.refreshing) {
        return updatePendingNodes(&found->second);
    }
    return updateNodes(found->second);
}

UpdateStatus ManagerCore::updateNodes(TypeNodes& names) {
    NodeGraph& graph = *graph_;
    const PassScope pass(graph, graph.updatePass);
    UpdateStatus status;
    StoreWalk walk(names);
    for (NodeId id = walk.next(); id != kNoNode; id = walk.next()) {
        mergeInto(status, updateFromWalk(id, pass.id()));
    }
    return status;
}

UpdateStatus ManagerCore::updateFromWalk(NodeId id, std::uint32_t pass) {
    NodeGraph& graph = *graph_;
    DependencyNode& node = graph[id];
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes, updating ", node);
    UpdateStatus answer;
    if (node.startUpdate(true, pass, answer) == DependencyNode::UpdateStart::NeedsParents) {
        std::vector<NodeId>& parents = scratch_.nodes;
        parents.clear();
        appendParents(id, parents);
        const UpdateStatus parentsStatus = updatePass(parents);
        scratch_.forecast.updating(graph);
        // updatePass leaves the given nodes in place.
        answer = finishUpdate(id, parentsStatus.result, parents, 0, parents.size(), pass);
        mergeInto(answer, parentsStatus);
    }
    return answer;
}

UpdateStatus ManagerCore::updateNodes(const std::vector<NodeInfo>& infos) {
    std::vector<NodeId>& nodes = scratch_.nodes;
    nodes.clear();
    appendNodes(infos, nodes);
    return updatePass(nodes);
}

UpdateStatus ManagerCore::updatePass(std::vector<NodeId>& pending) {
    NodeGraph& graph = *graph_;
    const PassScope pass(graph, graph.updatePass);
    const std::uint32_t id = pass.id();
    StatusChain chain;

    // One frame per node on the path, under a root frame for the given
    // nodes; a frame's nodes to visit sit in pending[begin, end) (the given
    // nodes first, each frame's parents appended above them), and `parents`
    // gathers their statuses.
    std::vector<Frame>& frames = scratch_.frames;
    frames.clear();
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
            UpdateStatus answer;
            switch (graph[nodeId].startUpdate(false, id, answer)) {
                case DependencyNode::UpdateStart::Answered:
                    top.parents = chain.join(top.parents, chain.hold(std::move(answer)));
                    break;
                case DependencyNode::UpdateStart::InProgress:
                    throwCycle(nodeId, path());
                case DependencyNode::UpdateStart::NeedsParents: {
                    const std::size_t begin = pending.size();
                    appendParents(nodeId, pending);
                    frames.push_back({nodeId, begin, pending.size(), begin, false, {}});
                    break;
                }
            }
            continue;
        }
        if (top.node == kNoNode) {
            return chain.release(top.parents);
        }
        scratch_.forecast.updating(graph);
        UpdateStatus own = finishUpdate(top.node, top.parents.result, pending, top.begin, top.end, id);
        const StatusChain::Status combined = chain.join(chain.hold(std::move(own)), top.parents);
        pending.resize(top.begin);
        frames.pop_back();
        frames.back().parents = chain.join(frames.back().parents, combined);
    }
}

bool ManagerCore::parentsUnchangedSince(const DependencyNode& node,
                                        const std::vector<NodeId>& parents, std::size_t begin,
                                        std::size_t end) const {
    const std::uint32_t since = node.lastOwnUpdate();
    if (since == 0) {
        return false;  // never updated
    }
    const NodeGraph& graph = *graph_;
    for (std::size_t i = begin; i < end; ++i) {
        if (graph[parents[i]].lastChange() > since) {
            return false;
        }
    }
    return true;
}

UpdateStatus ManagerCore::finishUpdate(NodeId id, std::int32_t parentsResult,
                                       const std::vector<NodeId>& parents, std::size_t begin,
                                       std::size_t end, std::uint32_t pass) {
    NodeGraph& graph = *graph_;
    DependencyNode& node = graph[id];
    const bool cutOff = changeCutoff_ && node.isPendingThroughAncestorsOnly() &&
                        parentsUnchangedSince(node, parents, begin, end);
    const std::uint32_t stamp = graph.pool.newUpdateStamp();
    UpdateStatus own = node.finishUpdate(parentsResult, pass, cutOff, stamp);
    if (node.lastOwnUpdate() == stamp) {
        graph.pool.keepOwnStatus(id, own);
    }
    return own;
}

}  // namespace depgraph
