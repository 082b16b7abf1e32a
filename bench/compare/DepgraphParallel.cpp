// The library as a contender of the parallel cases.
#include <stdexcept>
#include <vector>

#include "compare/ParallelContender.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Sets the threads of the manager's update pass; answers the most threads
// its updates may then run on.
unsigned useUpdateThreads(DependencyManager& manager, unsigned threads) {
    manager.setUpdateThreads(threads);
    return manager.updateThreads();
}

class DepgraphParallel final : public ParallelContender {
public:
    DepgraphParallel(BusyHost& host, unsigned threads) {
        manager_.registerObjectSource(host.type(), host);
        threads_ = useUpdateThreads(manager_, threads);
        const BenchGraph& graph = host.record().graph();
        for (std::size_t t = 0; t < graph.nodeCount(); ++t) {
            if (graph.offsets[t] == graph.offsets[t + 1]) {
                roots_.push_back(host.info(t));
            }
        }
        // Settled without the busy work: only the passes after it are timed.
        const std::chrono::nanoseconds work = host.work();
        host.setWork(std::chrono::nanoseconds(0));
        for (std::size_t t = 0; t < host.nodeCount(); ++t) {
            manager_.notify(INodeListener::ModifyNode, host.info(t));
        }
        manager_.refreshDependenciesAndUpdateNodes();
        host.setWork(work);
        if (!manager_.getPending().empty()) {
            throw std::runtime_error("nodes still pending after the settling refresh");
        }
        manager_.setIncrementalRefresh(true);
    }

    std::string name() const override {
        return "depgraph";
    }
    unsigned threads() const override { return threads_; }

    // The update pass alone: the refresh that marks every node pending (the
    // roots reported, their descendants found) runs first, untimed, and the
    // timed call has nothing left to refresh.
    double pass() override {
        for (const NodeInfo& root : roots_) {
            manager_.notify(INodeListener::ModifyNode, root);
        }
        manager_.refreshDependencies();
        const Clock::time_point start = Clock::now();
        manager_.refreshDependenciesAndUpdateNodes();
        const Clock::time_point stop = Clock::now();
        return std::chrono::duration<double>(stop - start).count();
    }

    std::string checkAnswers() const override {
        if (const std::size_t pending = manager_.getPending().size(); pending != 0) {
            return std::to_string(pending) + " node(s) still pending after the pass";
        }
        if (const std::size_t failed = manager_.getInError().size(); failed != 0) {
            return std::to_string(failed) + " node(s) in error after the pass";
        }
        if (const std::size_t held = manager_.getBlockedByError().size(); held != 0) {
            return std::to_string(held) + " node(s) blocked by error after the pass";
        }
        return std::string();
    }

private:
    DependencyManager manager_;
    std::vector<NodeInfo> roots_;
    unsigned threads_ = 1;
};

}  // namespace

std::unique_ptr<ParallelContender> makeDepgraphParallel(BusyHost& host, unsigned threads) {
    return std::make_unique<DepgraphParallel>(host, threads);
}

}  // namespace bench
