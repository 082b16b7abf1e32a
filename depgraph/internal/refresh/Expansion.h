// Expansion: grows the graph from the nodes' parent lists and records its
// edges in the entry order, either over the whole store or from what changed
// since the last refresh.
//
// The full expansion (GraphExpansion.cpp) starts a new entry order and asks
// every stored node for its parents. The incremental one
// (IncrementalRefresh.cpp) asks only the nodes the change log names, keeps
// every other recorded list, and searches for a cycle from the lists that
// changed. Both throw the cycle errors of CycleErrors and leave the graph
// recorded up to the node where they stopped.
//
// Layout: the part owns only the incremental expansion's working lists
// (`lists_`, WorkingLists.h), empty or small between refreshes; everything
// else it reaches belongs to its core.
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
#include <depgraph/internal/refresh/WorkingLists.h>
#include <depgraph/internal/store/IdentityGroup.h>
#include <depgraph/internal/store/NodeStore.h>

#include <cstddef>
#include <utility>
#include <vector>

namespace depgraph {

// Grows one manager's graph from the parent lists of its stored nodes.
class Expansion {
public:
    Expansion(NodeGraph& graph, NodeStore& store, IdentityGroup& identityGroup,
              ParentLists& parentLists, ChangeLog& changeLog, const CycleErrors& cycleErrors,
              PassMemory& scratch)
        : graph_(graph),
          store_(store),
          identityGroup_(identityGroup),
          parentLists_(parentLists),
          changeLog_(changeLog),
          cycleErrors_(cycleErrors),
          scratch_(scratch) {}
    Expansion(const Expansion&) = delete;
    Expansion& operator=(const Expansion&) = delete;

    // Asks every stored node for its parents, in store order, each once,
    // numbering the graph anew; throws on a cycle.
    void updateDependencyGraph();
    // Asks what changed for parents and grows the graph from there, appending
    // every node asked to `asking`; throws on a cycle.
    void expandChanged(std::vector<NodeId>& asking);
    // Numbers the graph anew from the recorded parent lists, in the order an
    // expansion of the store would, without asking anything.
    void renumberEntries();

private:
    using Frame = PassFrame;

    // Forgets every node's list and the entry order.
    void reset();
    void expandFrom(NodeId start);
    // Records in the entry order the edges from `child` to parents[begin,
    // end of the list), numbering the child first.
    void recordEdges(NodeId child, const std::vector<NodeId>& parents, std::size_t begin);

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
    IdentityGroup& identityGroup_;
    ParentLists& parentLists_;
    ChangeLog& changeLog_;
    const CycleErrors& cycleErrors_;
    PassMemory& scratch_;
    // The incremental expansion's working lists (WorkingLists.h).
    ExpansionLists lists_;
};

}  // namespace depgraph
