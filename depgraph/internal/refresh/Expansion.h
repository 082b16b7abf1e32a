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
// (`lists_`, WorkingLists.h), empty or small between refreshes; what it
// works on it reaches through its RefreshState.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/core/PassMemory.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/refresh/RefreshState.h>
#include <depgraph/internal/refresh/WorkingLists.h>

#include <cstddef>
#include <vector>

namespace depgraph {

// Grows one manager's graph from the parent lists of its stored nodes.
class Expansion {
public:
    // Works on the graph, the store and the parts `state` names.
    explicit Expansion(const RefreshState& state) : state_(state), lists_() {}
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

    RefreshState state_;
    // The incremental expansion's working lists (WorkingLists.h).
    ExpansionLists lists_;
};

}  // namespace depgraph
