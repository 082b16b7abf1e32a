// The contenders of the parallel cases behind one face: the library's update
// pass and oneTBB's flow_graph, each holding one graph ready to run, so that
// a timed pass runs every node's update once, parents first, and nothing
// else that could be done beforehand.
//
// The library's side (DepgraphParallel.cpp): a manager settled once (every
// node reported, refreshed and updated, untimed), then switched to
// incremental refresh; a pass is the graph's roots reported modified and one
// refresh and update, so that every node is pending and updated and only the
// roots are asked for their parents again. oneTBB's side (TbbFlowGraph.cpp):
// a flow graph of one continue_node per node and an edge per parent, built
// once in a task_arena of the pass's threads under a global_control of as
// many; a pass is a message to each root and the wait for the graph.
//
// The flow_graph contender is built only where oneTBB was found when the
// bench was configured (Debian: libtbb-dev); without it the cases run the
// library alone and say so.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "BenchGraph.h"
#include "compare/BusyHost.h"
#include "compare/PassRecord.h"

namespace bench {

class ParallelContender {
public:
    virtual ~ParallelContender() = default;

    // The name in the tables.
    virtual std::string name() const = 0;
    // The most threads its updates may run on: those asked for, or 1 where
    // it runs its pass on the calling thread.
    virtual unsigned threads() const = 0;
    // One pass, timed: the seconds it took. The record must be reset before.
    virtual double pass() = 0;
    // After a pass: what its own answers say was wrong, or the empty string.
    virtual std::string checkAnswers() const = 0;
};

// The library over `host`, its update pass on `threads` threads.
std::unique_ptr<ParallelContender> makeDepgraphParallel(BusyHost& host, unsigned threads);

// oneTBB's flow_graph over `graph`, each node's body the busy update of
// `work` written into `record`, on `threads` threads; null where the bench
// was built without oneTBB.
std::unique_ptr<ParallelContender> makeTbbFlowGraph(const BenchGraph& graph, PassRecord& record,
                                                    std::chrono::nanoseconds work,
                                                    unsigned threads);

// Whether the flow_graph contender is built in.
bool tbbFlowGraphBuiltIn();

}  // namespace bench
