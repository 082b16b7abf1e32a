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
    bool anyPending = false;
    for (DependencyNode* node : nodeInfoToVector(nodes)) {
        // Every node is worked out, also after one was found pending.
        const bool pending = pendingStatusOf(node, pass.id());
        anyPending = anyPending || pending;
    }
    return anyPending;
}

bool ManagerCore::pendingStatusOf(DependencyNode* root, std::uint64_t pass) {
    if (root->pendingMark.isDone(pass)) {
        return root->isPending();
    }
    if (root->pendingMark.isOnPath(pass)) {
        throwCycle(root, {});
    }

    struct Frame {
        DependencyNode* node;
        std::size_t begin;
        std::size_t end;
        std::size_t next;
        bool parentPending;
    };
    std::vector<Frame> frames;
    std::vector<DependencyNode*> parentNodes;

    const auto enter = [&](DependencyNode* node) {
        node->pendingMark.enter(pass);
        node->startPendingStatus();
        const std::size_t begin = parentNodes.size();
        appendNodes(node->getParents(), parentNodes);
        frames.push_back({node, begin, parentNodes.size(), begin, false});
    };
    const auto path = [&] {
        std::vector<const DependencyNode*> nodes;
        for (const Frame& frame : frames) {
            nodes.push_back(frame.node);
        }
        return nodes;
    };

    enter(root);
    for (;;) {
        Frame& top = frames.back();
        if (top.next < top.end) {
            DependencyNode* parent = parentNodes[top.next++];
            if (parent->pendingMark.isDone(pass)) {
                top.parentPending = top.parentPending || parent->isPending();
            } else if (parent->pendingMark.isOnPath(pass)) {
                throwCycle(parent, path());
            } else {
                enter(parent);
            }
            continue;
        }
        const bool pending = top.node->finishPendingStatus(top.parentPending);
        top.node->pendingMark.finish(pass);
        parentNodes.resize(top.begin);
        frames.pop_back();
        if (frames.empty()) {
            return pending;
        }
        frames.back().parentPending = frames.back().parentPending || pending;
    }
}

}  // namespace depgraph
