// The flow_graph contender where the bench was built without oneTBB.
#include "compare/ParallelContender.h"

namespace bench {

std::unique_ptr<ParallelContender> makeTbbFlowGraph(const BenchGraph&, PassRecord&,
                                                    std::chrono::nanoseconds, unsigned) {
    return nullptr;
}

bool tbbFlowGraphBuiltIn() { return false; }

}  // namespace bench
