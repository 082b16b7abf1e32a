// One point of the parallel cases: both contenders (ParallelContender.h) run
// the same graph, with the same busy update and the same number of threads,
// in rounds, each pass checked.
//
// Each contender is built (the library's manager settled, the flow graph
// made), runs one warm-up pass, then one pass per round, the two taking
// turns to go first. A warm-up pass of at least half a second counts as the
// contender's first timed pass: at that length nothing of the warm-up is
// left to gain. Every pass, the warm-up too, is checked through the record
// the updates wrote (every node once, after all its parents, on no more
// threads than allowed, no more at once) and through the contender's own
// answers; the first failed check ends the point for that contender. With
// busy updates, each round also times the machine's reference: the same
// updates shared out in no order on as many plain threads.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "BenchGraph.h"

namespace bench {

// What one contender did at one point.
struct PointRuns {
    bool present = false;         // false where the contender is not built in
    std::string name;             // as the tables name it
    unsigned threads = 0;         // the most threads its updates could run on
    std::vector<double> seconds;  // one per timed pass
    double median = 0;
    std::size_t threadsUsed = 0;  // in the last pass
    std::size_t mostAtOnce = 0;   // in the last pass; 0 where updates keep no time
    std::string failure;          // empty while every check passed

    bool failed() const { return !failure.empty(); }
};

struct PointOptions {
    std::size_t rounds = 3;
    bool smoke = false;  // the warm-up pass alone, counted as the one timed pass
};

// The contenders in table order.
constexpr std::size_t kDepgraphSide = 0;
constexpr std::size_t kTbbSide = 1;

struct Point {
    unsigned threads = 0;  // asked for
    PointRuns of[2];       // by kDepgraphSide, kTbbSide
    // Busy updates only: the same updates on as many plain threads in no
    // order (unorderedBusyWork), once per round beside the contenders.
    std::vector<double> unordered;
    double unorderedMedian = 0;
};

Point measurePoint(const BenchGraph& graph, std::chrono::nanoseconds work, unsigned threads,
                   const PointOptions& options);

// The nodes of the longest chain of `graph` (a path from a root down,
// counted in nodes): with every update taking the same time, no pass can be
// shorter than that many updates one after another.
std::size_t longestChain(const BenchGraph& graph);

}  // namespace bench
