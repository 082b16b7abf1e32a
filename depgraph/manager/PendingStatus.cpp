// Pending status: a node is pending when it or any of its ancestors is.
//
// Each node's status is worked out once per pass, parents first, on an
// explicit stack; a node met again in the same pass answers with the flag
// it ended with.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/contracts/LogRecord.h>

namespace depgraph {

void ManagerCore::updatePendingStatuses() {
    const PassScope pass(link_->pendingPass);
    for (auto& [type, names] : store_) {
        StoreWalk walk(*this, names);
        while (DependencyNode* node = walk.next()) {
            writeLogRecord(kLogLevel, "Update pending status for", *node);
            if (node->pendingMark.isSeen(pass.id())) {
                continue;
            }
            node->pendingMark.enter(pass.id());
            node->updatePendingStatus();
            node->pendingMark.finish(pass.id());
        }
    }
}

bool ManagerCore::updatePendingStatus(const std::vector<NodeInfo>& nodes) {
    const PassScope pass(link_->pendingPass);
    const std::uint64_t id = pass.id();

    // One frame per node on the path, under a root frame for `nodes`; a
    // frame's nodes to visit sit in pending[begin, end), and `parentPending`
    // tells whether any of them turned out pending. Every node of `nodes` is
    // worked out, also after one was found pending.
    struct Frame {
        DependencyNode* node;
        std::size_t begin;
        std::size_t end;
        std::size_t next;
        bool parentPending;
    };
    std::vector<DependencyNode*> pending = nodeInfoToVector(nodes);
    std::vector<Frame> frames;
    frames.push_back({nullptr, 0, pending.size(), 0, false});

    const auto path = [&] {
        std::vector<const DependencyNode*> onPath;
        for (const Frame& frame : frames) {
            if (frame.node != nullptr) {
                onPath.push_back(frame.node);
            }
        }
        return onPath;
    };

    for (;;) {
        Frame& top = frames.back();
        if (top.next < top.end) {
            DependencyNode* node = pending[top.next++];
            if (node->pendingMark.isDone(id)) {
                top.parentPending = top.parentPending || node->isPending();
            } else if (node->pendingMark.isOnPath(id)) {
                throwCycle(node, path());
            } else {
                node->pendingMark.enter(id);
                node->startPendingStatus();
                const std::size_t begin = pending.size();
                appendNodes(node->getParents(), pending);
                frames.push_back({node, begin, pending.size(), begin, false});
            }
            continue;
        }
        if (top.node == nullptr) {
            return top.parentPending;
        }
        const bool nodePending = top.node->finishPendingStatus(top.parentPending);
        top.node->pendingMark.finish(id);
        pending.resize(top.begin);
        frames.pop_back();
        frames.back().parentPending = frames.back().parentPending || nodePending;
    }
}

}  // namespace depgraph
