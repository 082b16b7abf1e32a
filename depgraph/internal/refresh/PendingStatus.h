// PendingStatus: which stored nodes an update pass must visit. A node is
// pending when it or any of its ancestors is.
//
// After a full expansion every stored node's status is worked out, parents
// first (PendingStatus.cpp). After an incremental one pending spreads down
// from the nodes asked through the graph's child links, and each node that
// turns pending joins the change log's list of pending nodes
// (PendingSpread.cpp); the pending nodes of the store are then closed under
// children.
//
// Layout: the part owns no data; the statuses are the nodes' own, the list
// of pending nodes is the change log's and its stacks are the pass memory's,
// reached through its RefreshState.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/core/PassMemory.h>
#include <depgraph/internal/core/Registrations.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/refresh/RefreshState.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/update/LazyPendingPass.h>

#include <vector>

namespace depgraph {

// Works out and spreads the pending status of one manager's stored nodes.
class PendingStatus {
public:
    PendingStatus(const RefreshState& state, const Registrations& registrations,
                  const StoreRanks& storeRanks, LazyPendingPass& lazy)
        : state_(state), registrations_(registrations), storeRanks_(storeRanks), lazy_(lazy) {}
    PendingStatus(const PendingStatus&) = delete;
    PendingStatus& operator=(const PendingStatus&) = delete;

    // Works out every stored node's status, in store order; throws on a
    // cycle.
    void updatePendingStatuses();
    // The statuses updatePendingStatuses() would give, from the last
    // expansion's order, where that is sure to be so; false where not,
    // having changed nothing.
    bool pendingInFinishOrder();
    // Marks pending whatever the nodes asked make pending.
    void propagatePending(const std::vector<NodeId>& asked);
    // The list of pending nodes, from the store.
    void rebuildPendingList();

private:
    using Frame = PassFrame;

    // Works out the pending status of `id` and its ancestors; the node's own
    // log records come first and last, as for the walk over the store.
    void updatePendingStatus(NodeId id);
    // Marks the descendants of `root` pending through an ancestor; `ranked`:
    // storeRanks_ describe the store.
    void spreadPendingBelow(NodeId root, bool ranked);

    RefreshState state_;
    const Registrations& registrations_;
    const StoreRanks& storeRanks_;
    LazyPendingPass& lazy_;
};

}  // namespace depgraph
