// H1-H6: one change to a graph both contenders hold up to date, the library
// in incremental mode against the hand-written incremental host
// (HandIncremental.h), on the same host objects.
//
//   H1  the random DAG of S1; one leaf-side node reported (leafSideNode()).
//   H2  the same DAG; a node whose descendants are about 1 % of the graph.
//   H3  the same DAG; a node whose descendants are about 10 % of the graph.
//   H4  the change cutoff on; a node with at least `reach` descendants whose
//       object answers 0: only it is updated.
//   H5  the change cutoff on; that node answers Updated and each of its
//       children answers 0: it and its children are updated, nothing below.
//   H6  the change cutoff on; a star: one node with `size` children, the
//       node reported, every object answering Updated.
// In H1-H3 every object answers Updated and the cutoff is off in both.
//
// Each contender is built and settled on its own (every node reported in
// the host's table order, one refresh and update, with its modes on from the
// start), then changed once, checked; the peak of the bytes it allocated
// from before it was built to the end of that change is its memory figure
// (and what it still holds then, the second).
// Then rounds in which each contender runs the change, taking turns to go
// first; a change lasting less than the minimum sample time is repeated back
// to back (each contender its own count) and the mean taken. Every run is
// checked through the host's counters: only the reported node asked for its
// parents, exactly the expected nodes updated (worked out from the graph),
// each once per change and after its updated parents; so both contenders
// updated the same nodes. At the end each holds every node, none pending,
// in error or blocked.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "compare/ChangeCases.h"

namespace bench {

struct HandRow {
    std::string id;
    std::string title;
    bool cutoff = false;
    std::size_t nodes = 0;
    std::size_t edges = 0;
    std::string node;              // the node changed, with its graph index
    std::size_t descendants = 0;   // of the node changed
    std::size_t updatedNodes = 0;  // per change
    double seconds[2] = {0, 0};    // depgraph, hand-written: medians per change
    double bytesPerNode[2] = {0, 0};      // peak, as described above
    double heldBytesPerNode[2] = {0, 0};  // still allocated after the first change
    std::vector<double> ratios;  // per round: depgraph / hand-written
    double target = 0;           // the highest ratio the targets allow
    std::string failure;         // empty when every check passed

    bool failed() const { return !failure.empty(); }
};

HandRow measureHand(const ChangeCase& change, const ChangeOptions& options);

// The table, then the lines against the targets (ratios, the cutoff cases'
// growth from the fewest to the most descendants, memory with both modes
// on).
void printHand(const std::vector<HandRow>& rows, const ChangeOptions& options);

}  // namespace bench
