// Node store benchmarks: creating nodes through ModifyNode reports, marking
// existing nodes modified, and the whole-store queries.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "BenchHost.h"

namespace {

using bench::Answer;
using bench::BenchGraph;
using bench::BenchHost;
using bench::nodeSizes;
using bench::Shape;

void setNodeCounters(benchmark::State& state, std::size_t nodes) {
    state.SetComplexityN(static_cast<std::int64_t>(nodes));
    state.counters["nodes"] = static_cast<double>(nodes);
    state.counters["per_node"] = benchmark::Counter(
        static_cast<double>(nodes),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

std::vector<NodeInfo> infosOf(std::size_t nodes) {
    std::vector<NodeInfo> infos;
    infos.reserve(nodes);
    for (std::size_t i = 0; i < nodes; ++i) {
        infos.push_back(bench::nodeInfo(i));
    }
    return infos;
}

// notify(ModifyNode) of N nodes that are not stored yet: each report looks
// the node up, asks the source for its object and creates the node. The
// reports' NodeInfos are built before timing; each iteration starts with a
// fresh, empty manager, and neither its construction nor the previous one's
// destruction is timed. The graph's edges play no part (nodes only).
void BM_NotifyCreate(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const BenchGraph& graph = bench::sharedGraph(Shape::Chain, nodes);
    BenchHost host(graph, Answer::Updated);
    const std::vector<NodeInfo> infos = infosOf(nodes);
    std::unique_ptr<DependencyManager> manager;
    std::size_t liveAfter = 0;

    for (auto _ : state) {
        state.PauseTiming();
        manager.reset();
        manager = std::make_unique<DependencyManager>();
        manager->registerObjectSource(bench::kNodeType, host);
        const std::size_t before = bench::liveBytes();
        state.ResumeTiming();

        for (const NodeInfo& info : infos) {
            manager->notify(INodeListener::ModifyNode, info);
        }

        state.PauseTiming();
        liveAfter = bench::liveBytes() - before;
        state.ResumeTiming();
    }

    if (manager->allNodes().size() != nodes) {
        bench::reportCheckFailure(state, "not every reported node was created");
    }
    setNodeCounters(state, nodes);
    bench::setBytesPerNode(state, "bytes_per_node", liveAfter, nodes);
}

// notify(ModifyNode) of N nodes that are all stored: a lookup and a flag.
void BM_NotifyExisting(benchmark::State& state) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const BenchGraph& graph = bench::sharedGraph(Shape::Chain, nodes);
    BenchHost host(graph, Answer::Updated);
    const std::vector<NodeInfo> infos = infosOf(nodes);
    const std::unique_ptr<DependencyManager> manager = host.makeManager();

    for (auto _ : state) {
        for (const NodeInfo& info : infos) {
            manager->notify(INodeListener::ModifyNode, info);
        }
    }
    setNodeCounters(state, nodes);
}

enum class Query { AllNodes, GetInError, GetBlockedByError };

// One query over a refreshed chain whose root failed: allNodes() returns
// all N nodes, getInError() one, getBlockedByError() N - 1. Each timed call
// includes building and freeing the result.
void BM_Query(benchmark::State& state, Query query) {
    const auto nodes = static_cast<std::size_t>(state.range(0));
    const BenchGraph& graph = bench::sharedGraph(Shape::Chain, nodes);
    BenchHost host(graph, Answer::FailingRoot);
    const std::unique_ptr<DependencyManager> manager = host.makeManager();
    manager->refreshDependenciesAndUpdateNodes();

    std::size_t found = 0;
    std::size_t expected = 0;
    for (auto _ : state) {
        std::vector<NodeInfo> result;
        switch (query) {
            case Query::AllNodes:
                result = manager->allNodes();
                expected = nodes;
                break;
            case Query::GetInError:
                result = manager->getInError();
                expected = 1;
                break;
            case Query::GetBlockedByError:
                result = manager->getBlockedByError();
                expected = nodes - 1;
                break;
        }
        found = result.size();
        benchmark::DoNotOptimize(result.data());
    }
    if (found != expected) {
        bench::reportCheckFailure(state, "the query returned the wrong number of nodes");
    }
    setNodeCounters(state, nodes);
}

}  // namespace

BENCHMARK(BM_NotifyCreate)
    ->Apply(nodeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK(BM_NotifyExisting)
    ->Apply(nodeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Query, allNodes, Query::AllNodes)
    ->Apply(nodeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Query, getInError, Query::GetInError)
    ->Apply(nodeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_Query, getBlockedByError, Query::GetBlockedByError)
    ->Apply(nodeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
