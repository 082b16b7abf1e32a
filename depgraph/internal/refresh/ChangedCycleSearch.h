// ChangedCycleSearch: the incremental refresh's cycle check. A cycle runs
// through a new edge, so through a node asked whose list changed; the search
// walks down from those over the children stored here, depth first on an
// explicit stack of frames.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/refresh/WorkingLists.h>
#include <depgraph/internal/store/NodeStore.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace depgraph {

// Finds a cycle through the nodes whose parent list changed, over the
// graph's child links.
class ChangedCycleSearch {
public:
    // Where the search met a cycle: `repeated` is the node met again,
    // `path` the search path down to it (each node a child of the one
    // before), `closer` the node whose list closed the cycle as the
    // expansion names it: of the cycle's nodes, the one asked last.
    struct Found {
        NodeId closer = kNoNode;
        NodeId repeated = kNoNode;
        std::vector<NodeId> path;
    };

    // `frames` is the caller's working list, kept between searches.
    ChangedCycleSearch(NodeGraph& graph, const NodeStore& store,
                       std::vector<ExpansionLists::SearchFrame>& frames)
        : graph_(graph), store_(store), frames_(frames) {}

    // Searches down from each of `roots` with the marks of pass `searchId`;
    // `asking[first, end)` are the nodes this expansion asked, in the order
    // it asked them. Returns true, filling `found`, at the first cycle met.
    bool run(const std::vector<NodeId>& roots, const std::vector<NodeId>& asking, std::size_t first,
             std::uint32_t searchId, Found& found);

private:
    NodeGraph& graph_;
    const NodeStore& store_;
    std::vector<ExpansionLists::SearchFrame>& frames_;
};

}  // namespace depgraph
