// oneTBB's flow_graph as a contender of the parallel cases; built only where
// oneTBB was found (see TbbFlowGraphAbsent.cpp for the other case).
#include <oneapi/tbb/flow_graph.h>
#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/task_arena.h>

#include <deque>
#include <vector>

#include "compare/BusyWork.h"
#include "compare/ParallelContender.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;
using Node = tbb::flow::continue_node<tbb::flow::continue_msg>;

// Mirrors a BenchGraph as flow-graph nodes and edges once, in the constructor, then runs that same
// structure in every pass(): a message goes into each root, a node's body does its busy update and
// its output message releases the children. Building stays outside the measured time.
class TbbFlowGraph final : public ParallelContender {
public:
    TbbFlowGraph(const BenchGraph& graph, PassRecord& record, std::chrono::nanoseconds work,
                 unsigned threads)
        : threads_(threads),
          control_(tbb::global_control::max_allowed_parallelism, threads),
          arena_(static_cast<int>(threads)) {
        // A flow graph belongs to the arena it is made in.
        arena_.execute([&] {
            graph_ = std::make_unique<tbb::flow::graph>();
            for (std::size_t t = 0; t < graph.nodeCount(); ++t) {
                // The body holds `record` by reference, so the record must outlive this object.
                // The deque never moves a node already in it, which matters because edges refer to
                // nodes by address.
                nodes_.emplace_back(*graph_, [&record, t, work](const tbb::flow::continue_msg&) {
                    busyUpdate(record, t, work);
                    return tbb::flow::continue_msg();
                });
                // An empty parent range marks a root: with offsets {0, 0, 0, 2}, nodes 0 and 1 are
                // roots and node 2 has two parents.
                if (graph.offsets[t] == graph.offsets[t + 1]) {
                    roots_.push_back(t);
                }
            }
            // Edges wait until every node exists, so a parent may have any index. Each edge raises
            // by one the messages its child awaits: a node with 3 parents runs on the third.
            for (std::size_t t = 0; t < graph.nodeCount(); ++t) {
                for (std::size_t at = graph.offsets[t]; at < graph.offsets[t + 1]; ++at) {
                    tbb::flow::make_edge(nodes_[graph.parents[at]], nodes_[t]);
                }
            }
        });
    }

    std::string name() const override { return "tbb flow_graph"; }
    unsigned threads() const override { return threads_; }

    double pass() override {
        const Clock::time_point start = Clock::now();
        arena_.execute([&] {
            for (const std::size_t root : roots_) {
                nodes_[root].try_put(tbb::flow::continue_msg());
            }
            // Returns only when no update is left running, so the stop time covers the last one.
            graph_->wait_for_all();
        });
        const Clock::time_point stop = Clock::now();
        return std::chrono::duration<double>(stop - start).count();
    }

    std::string checkAnswers() const override { return std::string(); }

private:
    unsigned threads_;
    // The cap holds as long as this member lives; declared before the arena, it is set first and
    // lifted last.
    tbb::global_control control_;
    tbb::task_arena arena_;
    std::unique_ptr<tbb::flow::graph> graph_;
    std::deque<Node> nodes_;  // after graph_: destroyed before it
    std::vector<std::size_t> roots_;
};

}  // namespace

std::unique_ptr<ParallelContender> makeTbbFlowGraph(const BenchGraph& graph, PassRecord& record,
                                                    std::chrono::nanoseconds work,
                                                    unsigned threads) {
    return std::make_unique<TbbFlowGraph>(graph, record, work, threads);
}

bool tbbFlowGraphBuiltIn() { return true; }

}  // namespace bench
