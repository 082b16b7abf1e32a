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
// of pending nodes is the change log's, and its stacks are the pass memory's.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/core/PassMemory.h>
#include <depgraph/internal/core/Registrations.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/query/StoreView.h>
#include <depgraph/internal/refresh/ChangeLog.h>
#include <depgraph/internal/refresh/CycleErrors.h>
#include <depgraph/internal/refresh/ParentLists.h>
#include <depgraph/internal/store/IdentityGroup.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/update/LazyPendingPass.h>

#include <utility>
#include <vector>

namespace depgraph {

// Works out and spreads the pending status of one manager's stored nodes.
class PendingStatus {
public:
    PendingStatus(NodeGraph& graph, NodeStore& store, const IdentityGroup& identityGroup,
                  const Registrations& registrations, ParentLists& parentLists,
                  const CycleErrors& cycleErrors, PassMemory& scratch, ChangeLog& changeLog,
                  const StoreRanks& storeRanks, LazyPendingPass& lazy)
        : graph_(graph),
          store_(store),
          identityGroup_(identityGroup),
          registrations_(registrations),
          parentLists_(parentLists),
          cycleErrors_(cycleErrors),
          scratch_(scratch),
          changeLog_(changeLog),
          storeRanks_(storeRanks),
          lazy_(lazy) {}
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

    // Whether `id` is the node stored under its name here.
    bool storedHere(NodeId id) const { return store_.storedHere(id); }
    // Calls visit(parent) for each recorded parent of `node` (see StoreView).
    template <typename Visit>
    void forEachRecordedParent(const DependencyNode& node, Visit&& visit) const {
        StoreView(store_, graph_, identityGroup_)
            .forEachRecordedParent(node, std::forward<Visit>(visit));
    }

    NodeGraph& graph_;
    NodeStore& store_;
    const IdentityGroup& identityGroup_;
    const Registrations& registrations_;
    ParentLists& parentLists_;
    const CycleErrors& cycleErrors_;
    PassMemory& scratch_;
    ChangeLog& changeLog_;
    const StoreRanks& storeRanks_;
    LazyPendingPass& lazy_;
};

}  // namespace depgraph
