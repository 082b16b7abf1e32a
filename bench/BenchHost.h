// The Google Benchmark programs' host: the shapes they run on, cheap host
// objects and their source, and the reporting helpers.
//
// The graphs themselves are in BenchGraph.h, the allocation counter that
// measures the library's memory in AllocationCounter.h. A BenchHost owns one
// object per node of a graph and serves them as the object source of the
// node type "node"; node i is named "n<i>", and the objects build their
// parent lists on demand from the graph, so the host's share of a refresh
// stays small and the library dominates the timings.
#pragma once

#include <benchmark/benchmark.h>
#include <depgraph/depgraph.h>

#include "AllocationCounter.h"
#include "BenchGraph.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace bench {

// The shapes the benchmarks are run on, each sized by one argument.
enum class Shape {
    Chain,      // makeChain(size)
    Layered,    // makeLayered(size, kLayerWidth): `size` levels
    RandomDag,  // makeRandomDag(size, 4)
};
inline constexpr std::size_t kLayerWidth = 3;

// The graph of `shape` with argument `size`, built once per process and
// kept, so that repeated runs of a benchmark do not rebuild it.
const BenchGraph& sharedGraph(Shape shape, std::size_t size);

// --- Host.

inline constexpr const char* kNodeType = "node";

// "n" followed by the decimal index.
std::string nodeName(std::size_t index);
NodeInfo nodeInfo(std::size_t index);

// What the host's objects answer to update().
enum class Answer {
    Updated,             // result Updated, empty message
    UpdatedWithMessage,  // result Updated, a message longer than the short-string buffer
    FailingRoot,         // node 0 answers Error, every other node Updated
};

class BenchHost;

// One host object: answers update() as the host says and builds its parent
// list from the graph when asked.
class BenchObject : public IUpdateable {
public:
    BenchObject(BenchHost& host, std::uint32_t index) : host_(&host), index_(index) {}

    UpdateStatus update() override;
    std::vector<NodeInfo> getParentInfos() override;

private:
    BenchHost* host_;
    std::uint32_t index_;
};

// Owns the objects of one graph and serves them by name. Counts the calls
// the library makes, so a benchmark can check that the work was done.
class BenchHost : public IUpdateableObjectSource {
public:
    BenchHost(const BenchGraph& graph, Answer answer);
    BenchHost(const BenchHost&) = delete;
    BenchHost& operator=(const BenchHost&) = delete;

    // The object named by node.name(), or null for a name that is not "n<i>"
    // with i in range.
    IUpdateable* getUpdateable(const NodeInfo& node) override;

    // A fresh manager holding every node of the graph, each created by a
    // ModifyNode report (so all are pending), with this host as its source.
    std::unique_ptr<DependencyManager> makeManager();

    const BenchGraph& graph() const { return *graph_; }
    BenchObject& object(std::size_t index) { return objects_[index]; }

    std::uint64_t updates = 0;         // update() calls
    std::uint64_t parentRequests = 0;  // getParentInfos() calls

private:
    friend class BenchObject;

    const BenchGraph* graph_;
    Answer answer_;
    std::string type_;
    std::string message_;
    std::vector<BenchObject> objects_;
};

// --- Reporting.

// Records the size of `graph` on `state`: the complexity argument (nodes plus
// edges), the counters "nodes" and "edges", and "per_elem", the time per node
// plus edge (seconds, printed with an SI prefix).
void setGraphCounters(benchmark::State& state, const BenchGraph& graph);
// The sizes benchmarks run at: 1k to 1M nodes by factors of 8; random DAGs
// from 1k to 256k nodes (1M nodes and 4M edges take tens of seconds a
// refresh); layered graphs of 8 to 32768 levels, 40 among them.
void nodeSizes(benchmark::internal::Benchmark* b);
void randomSizes(benchmark::internal::Benchmark* b);
void layeredSizes(benchmark::internal::Benchmark* b);

// Marks a run whose result check failed: prints `what` to stderr and sets
// the counter "check_failed" to 1. (SkipWithError would fit better, but
// Google Benchmark 1.7 crashes when it computes the complexity of a family
// with a skipped run.) scripts/bench.sh fails when any run carries it.
void reportCheckFailure(benchmark::State& state, const char* what);

// Records the counter `counter` as bytes / nodes.
void setBytesPerNode(benchmark::State& state, const char* counter, std::size_t bytes,
                     std::size_t nodes);

}  // namespace bench
