// The change cases of depgraph_compare: one change to a graph already
// brought up to date. I1 and C1 time the library alone (baseline-hash has
// neither refresh mode), each against the library's own default; H1-H6 time
// it against the hand-written incremental host.
//
//   I1  the random DAG of S1; one leaf-side node reported modified (its
//       parent list unchanged), refreshed and updated in full mode and with
//       incremental refresh, on the same manager (IncrementalCase.h).
//   C1  a chain below one node whose object answers result 0; that node
//       reported, refreshed and updated incrementally with the change cutoff
//       on and off (CutoffCase.h).
//   H1-H6  one change in incremental mode, the library against the
//       hand-written incremental host (HandIncrementalCase.h): a leaf-side
//       change, changes reaching about 1 % and 10 % of the graph, a node
//       answering 0 under the cutoff, that node answering Updated while its
//       children answer 0, and a very wide fan-out.
//
// Every run is checked against the host's counters; a failed check is
// printed to stderr (CHECK FAILED) and counts as a failed case.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class ChangeKind {
    Incremental,         // I1
    Cutoff,              // C1
    LeafSide,            // H1
    Reach,               // H2, H3
    CutoffAnswersZero,   // H4
    CutoffChildrenZero,  // H5
    WideFanOut,          // H6
};

struct ChangeCase {
    std::string id;  // "I1", "C1", "H1" ...
    ChangeKind kind;
    // I1, H1-H5: nodes of the DAG; C1: descendants below the reported node;
    // H6: children of the reported node.
    std::size_t size;
    // H2-H5: the descendants the node changed has at least (the fewest
    // such at the node chosen); 0 otherwise.
    std::size_t reach = 0;
};

struct ChangeOptions {
    std::size_t reps = 5;            // rounds; the medians are reported
    double minSampleSeconds = 0.02;  // short changes are timed back to back for this long
    bool smoke = false;              // one round, no warm-up, times mean nothing
};

// The cases of one run, in table order. `large` adds I1, H1, H2 and H3 at
// 10^6 nodes; `smoke` replaces every size by a small one.
std::vector<ChangeCase> changeCases(bool large, bool smoke);

// Runs `cases`: progress and failed checks to stderr, then each kind's table
// and its lines against the targets to stdout. Returns how many cases failed
// a check.
std::size_t runChangeCases(const std::vector<ChangeCase>& cases, const ChangeOptions& options);

}  // namespace bench
