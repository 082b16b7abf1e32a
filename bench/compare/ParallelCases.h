// The parallel cases of depgraph_compare: one update pass over the random
// DAG of S1 (3 parents per node, node 0 the only root), every node pending,
// the library against oneTBB's flow_graph running the same DAG with the same
// threads (ParallelContender.h, ParallelPoint.h).
//
//   P1  10^4 nodes, every update busy 100 us, 8 threads: each pass against
//       its lower bound, the larger of the sum of the update times over the
//       threads and the longest chain of update times.
//   P2  10^5 nodes, empty updates, 1 and 8 threads: the pass's cost per
//       node, the library against flow_graph.
//   P3  the DAG of P1 with its busy updates on 1, 2, 4, 8 and all cores:
//       the scaling table, each contender against its own one-thread pass
//       and against the bound.
//
// Every pass is checked (ParallelPoint.h); a failed check is printed to
// stderr (CHECK FAILED) and counts as a failed case.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace bench {

enum class ParallelKind {
    AgainstBound,  // P1
    EmptyPerNode,  // P2
    Scaling,       // P3
};

struct ParallelCase {
    std::string id;  // "P1" ...
    ParallelKind kind;
    std::size_t nodes;
    std::chrono::nanoseconds work;  // each update's busy time; zero for empty updates
    std::vector<unsigned> threads;  // one point per count
};

struct ParallelOptions {
    std::size_t rounds = 3;  // timed passes per contender and point; the medians are reported
    bool smoke = false;      // one checked pass each, small graphs, times mean nothing
};

// The cases of one run, in table order; `smoke` replaces every size, busy
// time and thread count by a small one.
std::vector<ParallelCase> parallelCases(bool smoke);

// Runs `cases`: progress and failed checks to stderr, each case's table and
// its lines to stdout. Returns how many cases failed a check.
std::size_t runParallelCases(const std::vector<ParallelCase>& cases,
                             const ParallelOptions& options);

}  // namespace bench
