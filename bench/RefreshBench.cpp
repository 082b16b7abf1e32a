// Refresh benchmarks: a full refreshDependenciesAndUpdateNodes() of a graph
// whose nodes are all pending, and the steady-state refresh of a graph that
// is already up to date.
//
// Full refresh: each iteration builds a fresh manager holding every node of
// the graph (one ModifyNode report per node) with the timer paused, then
// times one refresh: graph expansion (every node asked for its parents),
// cycle check, pending statuses and the update pass over all nodes. Tearing
// down the previous iteration's manager is not timed either.
//
// Steady state: one manager is built and refreshed before the timed loop;
// every timed refresh then finds nothing pending, so it expands the graph
// again, checks it and walks it, but updates no object.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "BenchHost.h"

namespace {

using bench::Answer;
using bench::BenchGraph;
using bench::BenchHost;
using bench::layeredSizes;
using bench::nodeSizes;
using bench::randomSizes;
using bench::Shape;

// What one full refresh must do: how many objects it updates and how many
// nodes end blocked by error. With a failing root, node 0 fails and every
// node descending from it is blocked; the other nodes are updated.
struct Expected {
    std::uint64_t updates = 0;
    std::size_t blocked = 0;
};

Expected expectedOutcome(const BenchGraph& graph, Answer answer) {
    Expected expected;
    if (answer != Answer::FailingRoot) {
        expected.updates = graph.nodeCount();
        return expected;
    }
    // Index order is a topological order, so one forward sweep suffices.
    std::vector<bool> blocked(graph.nodeCount(), false);
    for (std::size_t i = 0; i < graph.nodeCount(); ++i) {
        for (std::size_t at = graph.offsets[i]; at < graph.offsets[i + 1]; ++at) {
            const std::uint32_t parent = graph.parents[at];
            if (parent == 0 || blocked[parent]) {
                blocked[i] = true;
            }
        }
        if (blocked[i]) {
            ++expected.blocked;
        } else {
            ++expected.updates;  // node 0 too: its update is the one that fails
        }
    }
    return expected;
}

// Empty when the manager's outcome is the expected one, else what is wrong.
const char* checkOutcome(const DependencyManager& manager, Answer answer,
                         const Expected& expected) {
    const std::size_t inError = manager.getInError().size();
    const std::size_t blocked = manager.getBlockedByError().size();
    const std::size_t expectedInError = answer == Answer::FailingRoot ? 1 : 0;
    if (inError != expectedInError || blocked != expected.blocked) {
        return "the nodes in error or blocked by error are not the expected ones";
    }
    return "";
}

void BM_FullRefresh(benchmark::State& state, Shape shape, Answer answer) {
    const BenchGraph& graph = bench::sharedGraph(shape, static_cast<std::size_t>(state.range(0)));
    BenchHost host(graph, answer);
    std::unique_ptr<DependencyManager> manager;
    std::size_t liveAfter = 0;
    std::size_t peakDuring = 0;
    const Expected expected = expectedOutcome(graph, answer);
    bool allUpdated = true;

    for (auto _ : state) {
        state.PauseTiming();
        manager.reset();
        const std::size_t before = bench::liveBytes();
        manager = host.makeManager();
        const std::uint64_t updatesBefore = host.updates;
        bench::resetPeakBytes();
        state.ResumeTiming();

        manager->refreshDependenciesAndUpdateNodes();

        state.PauseTiming();
        liveAfter = bench::liveBytes() - before;
        peakDuring = bench::peakBytes() - before;
        allUpdated = allUpdated && host.updates - updatesBefore == expected.updates;
        state.ResumeTiming();
    }

    if (!allUpdated) {
        bench::reportCheckFailure(state, "a refresh did not update the expected number of objects");
    }
    if (const char* wrong = checkOutcome(*manager, answer, expected); *wrong != '\0') {
        bench::reportCheckFailure(state, wrong);
    }
    bench::setGraphCounters(state, graph);
    bench::setBytesPerNode(state, "bytes_per_node", liveAfter, graph.nodeCount());
    bench::setBytesPerNode(state, "peak_bytes_per_node", peakDuring, graph.nodeCount());
}

void BM_SteadyRefresh(benchmark::State& state, Shape shape) {
    const BenchGraph& graph = bench::sharedGraph(shape, static_cast<std::size_t>(state.range(0)));
    BenchHost host(graph, Answer::Updated);
    const std::size_t before = bench::liveBytes();
    std::unique_ptr<DependencyManager> manager = host.makeManager();
    manager->refreshDependenciesAndUpdateNodes();
    const std::uint64_t updatesBefore = host.updates;
    const std::uint64_t requestsBefore = host.parentRequests;
    bench::resetPeakBytes();

    for (auto _ : state) {
        manager->refreshDependenciesAndUpdateNodes();
    }

    const std::size_t liveAfter = bench::liveBytes() - before;
    const std::size_t peakDuring = bench::peakBytes() - before;
    if (host.updates != updatesBefore) {
        bench::reportCheckFailure(state, "a steady-state refresh updated an object");
    }
    // Every refresh expands the graph anew: one parent request per node.
    if (host.parentRequests - requestsBefore != graph.nodeCount() * state.iterations()) {
        bench::reportCheckFailure(
            state, "a steady-state refresh did not ask every node for its parents once");
    }
    bench::setGraphCounters(state, graph);
    bench::setBytesPerNode(state, "bytes_per_node", liveAfter, graph.nodeCount());
    bench::setBytesPerNode(state, "peak_bytes_per_node", peakDuring, graph.nodeCount());
}

}  // namespace

#define DEPGRAPH_FULL_REFRESH(label, shape, answer, sizes)  \
    BENCHMARK_CAPTURE(BM_FullRefresh, label, shape, answer) \
        ->Apply(sizes)                                      \
        ->Unit(benchmark::kMillisecond)                     \
        ->Complexity(benchmark::oN)

DEPGRAPH_FULL_REFRESH(chain, Shape::Chain, Answer::Updated, nodeSizes);
DEPGRAPH_FULL_REFRESH(layered, Shape::Layered, Answer::Updated, layeredSizes);
DEPGRAPH_FULL_REFRESH(random, Shape::RandomDag, Answer::Updated, randomSizes);

DEPGRAPH_FULL_REFRESH(chain_failing_root, Shape::Chain, Answer::FailingRoot, nodeSizes);
DEPGRAPH_FULL_REFRESH(layered_failing_root, Shape::Layered, Answer::FailingRoot, layeredSizes);
DEPGRAPH_FULL_REFRESH(random_failing_root, Shape::RandomDag, Answer::FailingRoot, randomSizes);

DEPGRAPH_FULL_REFRESH(chain_messages, Shape::Chain, Answer::UpdatedWithMessage, nodeSizes);
DEPGRAPH_FULL_REFRESH(layered_messages, Shape::Layered, Answer::UpdatedWithMessage, layeredSizes);
DEPGRAPH_FULL_REFRESH(random_messages, Shape::RandomDag, Answer::UpdatedWithMessage, randomSizes);

BENCHMARK_CAPTURE(BM_SteadyRefresh, chain, Shape::Chain)
    ->Apply(nodeSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_SteadyRefresh, layered, Shape::Layered)
    ->Apply(layeredSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
BENCHMARK_CAPTURE(BM_SteadyRefresh, random, Shape::RandomDag)
    ->Apply(randomSizes)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);
