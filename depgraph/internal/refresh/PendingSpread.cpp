// The incremental refresh's pending statuses: pending spreads down from the
// nodes asked through the graph's child links, so the pending nodes of the
// store are closed under children after every refresh, and each node that
// turns pending joins the change log's list of pending nodes.
#include <depgraph/internal/refresh/PendingStatus.h>

namespace depgraph {

void PendingStatus::propagatePending(const std::vector<NodeId>& asked) {
    if (lazy_.deferPending(asked)) {
        return;  // one pending node: its descendants stay unmarked
    }
    NodeGraph& graph = state_.graph;
    const bool ranked = storeRanks_.current(state_.store);
    for (const NodeId id : asked) {
        if (!state_.store.storedHere(id, storeRanks_, ranked)) {
            continue;
        }
        DependencyNode& node = graph[id];
        if (!node.isPending()) {
            state_.forEachRecordedParent(node, [&](const DependencyNode* parent) {
                if (parent != nullptr && parent->isPending()) {
                    node.setPendingThroughAncestor();
                }
            });
        }
        if (node.isPending()) {
            state_.changeLog.pending().push_back(id);
            spreadPendingBelow(id, ranked);
        }
    }
}

void PendingStatus::spreadPendingBelow(NodeId root, bool ranked) {
    NodeGraph& graph = state_.graph;
    std::vector<NodeId>& stack = state_.scratch.spread;
    stack.assign(1, root);
    while (!stack.empty()) {
        const NodeId id = stack.back();
        stack.pop_back();
        for (const NodeId child : graph.childrenOf(id)) {
            DependencyNode& node = graph[child];
            if (!node.isPending() &&
                state_.store.storedHere(child, storeRanks_, ranked)) {
                node.setPendingThroughAncestor();
                state_.changeLog.pending().push_back(child);
                stack.push_back(child);
            }
        }
    }
}

void PendingStatus::rebuildPendingList() {
    NodeGraph& graph = state_.graph;
    std::vector<NodeId>& pending = state_.changeLog.pending();
    pending.clear();
    for (const auto& [type, names] : state_.store) {
        names.forEachNode([&](NodeId id) {
            if (graph[id].isPending()) {
                pending.push_back(id);
            }
        });
    }
    lazy_.rescanLazyBars();
}

}  // namespace depgraph
