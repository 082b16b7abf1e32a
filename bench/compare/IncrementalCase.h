// I1: one leaf-side change in the random DAG of S1, full refresh against
// incremental refresh on the same manager.
//
// The manager is settled (every node reported, one full refresh and update).
// The node changed is leafSideNode() of the graph: the first node at or
// after 99 % of the graph order that has a child, so that it and its
// descendants are a handful of nodes at every size. Each round, on the same
// manager:
//   full         incremental refresh off: the node reported modified, a
//                refresh and update (every node asked for its parents); on
//                small graphs repeated back to back until the sample lasts
//                the minimum sample time, the mean taken;
//   incremental  incremental refresh on: the same change once, timed alone,
//                right after the full runs have walked the whole graph (the
//                figure the targets are judged on: a host's one edit);
//   back to back the incremental change repeated back to back for the
//                minimum sample time, the mean taken (caches warm: the
//                change's own cost).
// Checked through the host's counters: in full mode every node is asked for
// its parents once per change; in incremental mode only the reported node;
// in both, exactly the node and its descendants are updated, once per
// change, parents first. After the last round the manager holds every node,
// none pending, in error or blocked.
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
    double incrementalSeconds = 0;
    double backToBackSeconds = 0;
    std::vector<double> ratios;  // per round: full / incremental
    std::string failure;         // empty when every check passed

    bool failed() const { return !failure.empty(); }
};

IncrementalRow measureIncremental(std::size_t nodes, const ChangeOptions& options);

// The table, then the lines against the targets (ratio at 10^6 nodes,
// growth of the incremental time from the smallest to the largest size).
void printIncremental(const std::vector<IncrementalRow>& rows, const ChangeOptions& options);

}  // namespace bench
