// I1: one leaf-side change in the random DAG of S1, full refresh against
// incremental refresh on the same manager.
//
// The manager is settled (every node reported, one full refresh and update).
// The node changed is leafSideNode() of the graph: the first node at or
// after 99 % of the graph order that has a child, so that it and its
// descendants are a handful of nodes at every size. Each change reports it
// modified (its parent list unchanged), then refreshes and updates. On the
// same manager, in this order:
//   full         incremental refresh off: the change, once per round (on
//                small graphs repeated back to back until the sample lasts
//                the minimum sample time, the mean taken);
//   first        incremental refresh switched on: the first change, once.
//                After full refreshes the manager's own account of what is
//                pending is rebuilt from the store, so this one walks it;
//   incremental  the change once per round, after the caches were flushed
//                (evictCaches()), as a host's other work between two edits
//                would: the figure the targets are judged on;
//   back to back the change repeated for the minimum sample time, once per
//                round, the mean taken: its cost with warm caches.
// Checked through the host's counters after each: in full mode every node
// is asked for its parents once per change, in incremental mode only the
// node changed; in both, exactly the node and its descendants are updated,
// once per change, parents first. After the last round the manager holds
// every node, none pending, in error or blocked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compare/ChangeCases.h"

namespace bench {

struct IncrementalRow {
    std::size_t nodes = 0;
    std::size_t edges = 0;
    std::string node;              // the node changed, with its graph index
    std::size_t updatedNodes = 0;  // it and its descendants
    double fullSeconds = 0;        // medians over the rounds, per change
    double firstSeconds = 0;       // the first incremental change, once
    double incrementalSeconds = 0;
    double backToBackSeconds = 0;
    std::string failure;  // empty when every check passed

    bool failed() const { return !failure.empty(); }
};

IncrementalRow measureIncremental(std::size_t nodes, const ChangeOptions& options);

// The table, then the lines against the targets (ratio at 10^6 nodes,
// growth of the incremental time from the smallest to the largest size).
void printIncremental(const std::vector<IncrementalRow>& rows, const ChangeOptions& options);

}  // namespace bench
