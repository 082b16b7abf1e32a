// Baseline: the bare work of a full refresh done with Boost.Graph, on the
// same graphs and host objects as the refresh benchmarks, so the library's
// overhead can be read off as a factor.
//
// Each timed iteration builds an adjacency_list of the graph (one edge from
// every parent to its child), sorts it topologically (a depth-first search,
// which also rejects cycles), and calls update() on every host object,
// parents first, OR-ing the results. Freeing the previous iteration's graph
// is not timed. Two ways of finding the edges:
//
//   indices:    straight from the graph's parent indices (the least work);
//   host_calls: from each object's getParentInfos(), each parent's name
//               resolved through a name-to-vertex table built before timing
//               (what the library has to do, without its bookkeeping).
//
// Compiled only when the Boost.Graph headers are found.
#include <benchmark/benchmark.h>

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/topological_sort.hpp>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <unordered_map>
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

using Graph = boost::adjacency_list<boost::vecS, boost::vecS, boost::directedS>;
using Vertex = boost::graph_traits<Graph>::vertex_descriptor;

enum class EdgeSource { Indices, HostCalls };

void BM_BoostBaseline(benchmark::State& state, Shape shape, EdgeSource edges) {
    const BenchGraph& graph = bench::sharedGraph(shape, static_cast<std::size_t>(state.range(0)));
    BenchHost host(graph, Answer::Updated);
    const std::size_t nodes = graph.nodeCount();

    std::unordered_map<std::string, Vertex> vertexOf;
    if (edges == EdgeSource::HostCalls) {
        vertexOf.reserve(nodes);
        for (std::size_t i = 0; i < nodes; ++i) {
            vertexOf.emplace(bench::nodeName(i), i);
        }
    }

    std::unique_ptr<Graph> dag;
    std::vector<Vertex> order;
    std::int32_t result = 0;
    bool allFound = true;
    for (auto _ : state) {
        state.PauseTiming();
        dag.reset();
        const std::uint64_t updatesBefore = host.updates;
        state.ResumeTiming();

        dag = std::make_unique<Graph>(nodes);
        for (std::size_t child = 0; child < nodes; ++child) {
            if (edges == EdgeSource::Indices) {
                for (std::size_t at = graph.offsets[child]; at < graph.offsets[child + 1]; ++at) {
                    boost::add_edge(graph.parents[at], child, *dag);
                }
            } else {
                for (const NodeInfo& parent : host.object(child).getParentInfos()) {
                    const auto found = vertexOf.find(parent.name());
                    if (found == vertexOf.end()) {
                        allFound = false;
                        continue;
                    }
                    boost::add_edge(found->second, child, *dag);
                }
            }
        }
        order.clear();
        order.reserve(nodes);
        // Children come out before their parents.
        boost::topological_sort(*dag, std::back_inserter(order));
        result = 0;
        for (auto it = order.rbegin(); it != order.rend(); ++it) {
            result |= host.object(*it).update().result;
        }

        state.PauseTiming();
        allFound = allFound && host.updates - updatesBefore == nodes;
        state.ResumeTiming();
    }
    if (!allFound || result != UpdateStatus::Updated) {
        bench::reportCheckFailure(state,
                                  "the baseline did not find every edge or update every object");
    }
    bench::setGraphCounters(state, graph);
}

}  // namespace

#define DEPGRAPH_BOOST_BASELINE(label, shape, edges, sizes)  \
    BENCHMARK_CAPTURE(BM_BoostBaseline, label, shape, edges) \
        ->Apply(sizes)                                       \
        ->Unit(benchmark::kMillisecond)                      \
        ->Complexity(benchmark::oN)

DEPGRAPH_BOOST_BASELINE(chain_indices, Shape::Chain, EdgeSource::Indices, nodeSizes);
DEPGRAPH_BOOST_BASELINE(layered_indices, Shape::Layered, EdgeSource::Indices, layeredSizes);
DEPGRAPH_BOOST_BASELINE(random_indices, Shape::RandomDag, EdgeSource::Indices, randomSizes);
DEPGRAPH_BOOST_BASELINE(chain_host_calls, Shape::Chain, EdgeSource::HostCalls, nodeSizes);
DEPGRAPH_BOOST_BASELINE(layered_host_calls, Shape::Layered, EdgeSource::HostCalls, layeredSizes);
DEPGRAPH_BOOST_BASELINE(random_host_calls, Shape::RandomDag, EdgeSource::HostCalls, randomSizes);
