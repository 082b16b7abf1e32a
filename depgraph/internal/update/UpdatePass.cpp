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
#include <depgraph/internal/update/UpdatePass.h>

#include <depgraph/Errors.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/graph/ParentsFirstWalk.h>
#include <depgraph/internal/update/StatusChain.h>
#include <depgraph/internal/update/StatusMerge.h>

#include <stdexcept>
#include <utility>

namespace depgraph {

using ResumeStep = LazyPendingPass::ResumeStep;

UpdateStatus UpdatePass::updateNodes() {
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes", " Now update nodes");
    if (link_.refreshing()) {
        return updatePendingNodes(nullptr);
    }
    memory_.forecast.startUpdates();
    UpdateStatus status;
    for (auto& [type, names] : store_) {
        mergeInto(status, updateNodes(names));
    }
    return status;
}

UpdateStatus UpdatePass::updateNodes(const std::string& type) {
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes() ");
    const auto found = store_.find(type);
    if (found == store_.end()) {
        throw UnknownTypeError(type);
    }
    if (link_.refreshing()) {
        return updatePendingNodes(&found->second);
    }
    return updateNodes(found->second);
}

UpdateStatus UpdatePass::updateNodes(TypeNodes& names) {
    NodeGraph& graph = graph_;
    const PassScope pass(graph, graph.updatePass);
    UpdateStatus status;
    StoreWalk walk(names);
    if (threads_ > 1) {
        std::vector<NodeId> roots;
        for (NodeId id = walk.next(); id != kNoNode; id = walk.next()) {
            roots.push_back(id);
        }
        return parallelPass(roots, true);
    }
    for (NodeId id = walk.next(); id != kNoNode; id = walk.next()) {
        mergeInto(status, updateFromWalk(id, pass.id()));
    }
    return status;
}

UpdateStatus UpdatePass::updateFromWalk(NodeId id, std::uint32_t pass) {
    NodeGraph& graph = graph_;
    DependencyNode& node = graph[id];
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes, updating ", node);
    UpdateStatus answer;
    if (node.startUpdate(true, pass, answer.result) == DependencyNode::UpdateStart::NeedsParents) {
        std::vector<NodeId>& parents = memory_.nodes;
        parents.clear();
        link_.appendParents(id, parents);
        // Parents that are neither pending nor suppressed answer 0 without a
        // record when no record is written: their pass would change nothing.
        bool parentsSettled = !logRecordActive(kLogLevel);
        for (std::size_t i = 0; parentsSettled && i < parents.size(); ++i) {
            const DependencyNode& parent = graph[parents[i]];
            parentsSettled = !parent.isPending() && !parent.isSuppressed();
        }
        const UpdateStatus parentsStatus = parentsSettled ? UpdateStatus() : updatePass(parents);
        memory_.forecast.updating(graph);
        // updatePass leaves the given nodes in place.
        answer = finishUpdate(id, parentsStatus.result, parents, 0, parents.size(), pass);
        mergeInto(answer, parentsStatus);
    }
    return answer;
}

UpdateStatus UpdatePass::resumeFromWalk(NodeId id, std::uint32_t pass) {
    NodeGraph& graph = graph_;
    DependencyNode& node = graph[id];
    writeLogRecord(kLogLevel, "In DependencyManager::updateNodes, updating ", node);
    node.reenterUpdate(pass);  // taken and entered before the walk settled
    std::vector<NodeId>& parents = memory_.nodes;
    parents.clear();
    if (!lazy_.appendWay(0, id, parents)) {
        link_.appendParents(id, parents);
    }
    const UpdateStatus parentsStatus = updatePass<true>(parents, id);
    memory_.forecast.updating(graph);
    UpdateStatus answer = finishUpdate(id, parentsStatus.result, parents, 0, parents.size(), pass);
    mergeInto(answer, parentsStatus);
    return answer;
}

UpdateStatus UpdatePass::updateNodes(const std::vector<NodeInfo>& infos) {
    std::vector<NodeId>& nodes = memory_.nodes;
    nodes.clear();
    link_.appendNodes(infos, nodes);
    if (threads_ > 1) {
        return parallelPass(nodes, false);
    }
    return updatePass(nodes);
}

template <bool Resuming>
UpdateStatus UpdatePass::updatePass(std::vector<NodeId>& pending, NodeId resumeFrom) {
    NodeGraph& graph = graph_;
    const PassScope pass(graph, graph.updatePass);
    const std::uint32_t id = pass.id();
    StatusChain chain;

    // A root frame for the given nodes, one frame per node on the path above
    // it; a frame's nodes are the given ones or a node's parents, appended
    // above them, and `parents` gathers their statuses.
    ParentsFirstWalk<Frame> walk(memory_.frames, pending);
    walk.push(kNoNode, 0);
    UpdateStatus status;
    walk.run(
        [&](NodeId nodeId, Frame& top) {
            if constexpr (Resuming) {
                UpdateStatus resumed;
                switch (lazy_.resumeStep(walk.depth() - 1,
                                         top.node == kNoNode ? resumeFrom : top.node,
                                         top.next - 1 - top.begin, nodeId, resumed)) {
                    case ResumeStep::Skip:
                        return false;
                    case ResumeStep::Origin:
                        top.parents = chain.join(top.parents, chain.hold(std::move(resumed)));
                        return false;
                    case ResumeStep::Enter:
                        return true;
                    case ResumeStep::Visit:
                        break;
                }
            }
            DependencyNode& node = graph[nodeId];
            // Mostly a parent updated already in this pass: it answers 0,
            // which changes nothing; the long way writes its records.
            if (!node.isPending() && !node.isSuppressed() && !logRecordActive(kLogLevel)) {
                return false;
            }
            StatusChain::Status answer;
            switch (node.startUpdate(false, id, answer.result)) {
                case DependencyNode::UpdateStart::Answered:
                    top.parents = chain.join(top.parents, answer);
                    return false;
                case DependencyNode::UpdateStart::InProgress:
                    link_.throwCycle(nodeId, walk.path());
                case DependencyNode::UpdateStart::NeedsParents:
                    break;
            }
            return true;
        },
        [&](NodeId nodeId, std::vector<NodeId>& list) {
            if constexpr (Resuming) {
                if (lazy_.appendWay(walk.depth(), nodeId, list)) {
                    return;
                }
            }
            link_.appendParents(nodeId, list);
        },
        [&](Frame& done, Frame* below) {
            if (below == nullptr) {
                status = chain.release(done.parents);
                return;
            }
            memory_.forecast.updating(graph);
            UpdateStatus own =
                finishUpdate(done.node, done.parents.result, pending, done.begin, done.end, id);
            const StatusChain::Status combined = chain.join(chain.hold(std::move(own)), done.parents);
            below->parents = chain.join(below->parents, combined);
        });
    return status;
}

bool UpdatePass::parentsUnchangedSince(const DependencyNode& node,
                                       const std::vector<NodeId>& parents, std::size_t begin,
                                       std::size_t end) const {
    const std::uint32_t since = node.lastOwnUpdate();
    if (since == 0) {
        return false;  // never updated
    }
    const NodeGraph& graph = graph_;
    for (std::size_t i = begin; i < end; ++i) {
        if (graph[parents[i]].lastChange() > since) {
            return false;
        }
    }
    return true;
}

UpdateStatus UpdatePass::finishUpdate(NodeId id, std::int32_t parentsResult,
                                      const std::vector<NodeId>& parents, std::size_t begin,
                                      std::size_t end, std::uint32_t pass) {
    const DependencyNode& node = graph_[id];
    const bool cutOff = link_.changeCutoff() && node.isPendingThroughAncestorsOnly() &&
                        parentsUnchangedSince(node, parents, begin, end);
    return finishOwnUpdate(id, parentsResult, cutOff, pass);
}

UpdateStatus UpdatePass::finishOwnUpdate(NodeId id, std::int32_t parentsResult, bool cutOff,
                                         std::uint32_t pass) {
    NodeGraph& graph = graph_;
    DependencyNode& node = graph[id];
    const std::uint32_t stamp = graph.pool.newUpdateStamp();
    UpdateStatus own = node.finishUpdate(parentsResult, pass, cutOff, stamp);
    afterOwnUpdate(id, own, stamp);
    return own;
}

void UpdatePass::afterOwnUpdate(NodeId id, const UpdateStatus& own, std::uint32_t stamp) {
    NodeGraph& graph = graph_;
    const DependencyNode& node = graph[id];
    if (node.lastOwnUpdate() == stamp) {
        graph.pool.keepOwnStatus(id, own);
    }
    // A child not pending below a changed node: only where a node turned
    // pending during the pass (the pending nodes are closed under children
    // when it starts), and then a report or creation waits in toAsk. Only
    // the cutoff reads the record.
    if (node.lastChange() == stamp && link_.changeCutoff() && link_.refreshing() &&
        link_.reportsWaiting()) {
        lazy_.recordChanged(id);
    }
}

}  // namespace depgraph
