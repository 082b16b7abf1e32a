// RefreshState: the state of one manager that the parts of its refresh
// (NodeChanges, Expansion, PendingStatus) work on, and the two reads of the
// store they share.
//
// Layout: references only, into the manager's core, which owns all of it;
// a part keeps a copy of its own. Valid while the core is.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/core/PassMemory.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/query/StoreView.h>
#include <depgraph/internal/refresh/ChangeLog.h>
#include <depgraph/internal/refresh/CycleErrors.h>
#include <depgraph/internal/refresh/ParentLists.h>
#include <depgraph/internal/store/IdentityGroup.h>
#include <depgraph/internal/store/NodeStore.h>

#include <utility>

namespace depgraph {

// The graph, the store and the parts over them that a refresh works through.
struct RefreshState {
    NodeGraph& graph;
    NodeStore& store;
    // Names the nodes of `graph` for every manager that shares it.
    IdentityGroup& identityGroup;
    ParentLists& parentLists;
    ChangeLog& changeLog;
    const CycleErrors& cycleErrors;
    PassMemory& scratch;

    // Whether `id` is the node stored under its name here.
    bool storedHere(NodeId id) const { return store.storedHere(id); }
    // Calls visit(parent) for each recorded parent of `node` (see StoreView).
    template <typename Visit>
    void forEachRecordedParent(const DependencyNode& node, Visit&& visit) const {
        StoreView(store, graph, identityGroup)
            .forEachRecordedParent(node, std::forward<Visit>(visit));
    }
};

}  // namespace depgraph
