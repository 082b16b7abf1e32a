// Graph shapes and the cheap host objects the benchmarks run on.
#include "BenchHost.h"

#include <charconv>
#include <cstdio>
#include <map>
#include <system_error>
#include <utility>

namespace bench {

// Hosts keep a pointer to the returned graph; std::map never moves its elements, so later
// insertions leave it valid.
const BenchGraph& sharedGraph(Shape shape, std::size_t size) {
    static std::map<std::pair<Shape, std::size_t>, BenchGraph> graphs;
    const auto key = std::make_pair(shape, size);
    auto found = graphs.find(key);
    if (found == graphs.end()) {
        BenchGraph graph;
        switch (shape) {
            case Shape::Chain:
                graph = makeChain(size);
                break;
            case Shape::Layered:
                // Here size counts levels, not nodes: size 8 gives 24 nodes.
                graph = makeLayered(size, kLayerWidth);
                break;
            case Shape::RandomDag:
                graph = makeRandomDag(size, 4);
                break;
        }
        found = graphs.emplace(key, std::move(graph)).first;
    }
    return found->second;
}

std::string nodeName(std::size_t index) { return "n" + std::to_string(index); }

NodeInfo nodeInfo(std::size_t index) { return NodeInfo(kNodeType, nodeName(index)); }

UpdateStatus BenchObject::update() {
    // Counted before the answer is chosen, so a failing root counts as an update call too.
    ++host_->updates;
    switch (host_->answer_) {
        case Answer::Updated:
            break;
        case Answer::UpdatedWithMessage:
            return UpdateStatus(UpdateStatus::Updated, host_->message_);
        case Answer::FailingRoot:
            if (index_ == 0) {
                return UpdateStatus(UpdateStatus::Error, "root object failed to update");
            }
            break;
    }
    return UpdateStatus(UpdateStatus::Updated, std::string());
}

std::vector<NodeInfo> BenchObject::getParentInfos() {
    ++host_->parentRequests;
    const BenchGraph& graph = *host_->graph_;
    std::vector<NodeInfo> parents;
    // The last node needs no special case, because offsets holds one entry more than there are
    // nodes.
    parents.reserve(graph.offsets[index_ + 1] - graph.offsets[index_]);
    for (std::size_t at = graph.offsets[index_]; at < graph.offsets[index_ + 1]; ++at) {
        parents.emplace_back(host_->type_, nodeName(graph.parents[at]));
    }
    return parents;
}

// Keeps a pointer to the graph, which must therefore outlive the host. Each object in turn points
// back to this host.
BenchHost::BenchHost(const BenchGraph& graph, Answer answer)
    : graph_(&graph),
      answer_(answer),
      type_(kNodeType),
      message_("object brought up to date by its host") {
    objects_.reserve(graph.nodeCount());
    for (std::size_t i = 0; i < graph.nodeCount(); ++i) {
        objects_.emplace_back(*this, static_cast<std::uint32_t>(i));
    }
}

// Parses the index out of the name instead of searching: "n12" gives object 12. The node's type is
// not checked. The returned pointer stays valid as long as the host, since objects_ does not grow
// after construction.
IUpdateable* BenchHost::getUpdateable(const NodeInfo& node) {
    const std::string name = node.name();
    if (name.size() < 2 || name[0] != 'n') {
        return nullptr;
    }
    std::size_t index = 0;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(name.data() + 1, last, index);
    // Rejects a missing or overflowing number, trailing characters as in "n1x", and an index past
    // the last object.
    if (error != std::errc() || end != last || index >= objects_.size()) {
        return nullptr;
    }
    return &objects_[index];
}

std::unique_ptr<DependencyManager> BenchHost::makeManager() {
    auto manager = std::make_unique<DependencyManager>();
    // Must precede the reports, since creating a node asks the source for its object. The manager
    // is tied to this host, so the host should outlive it.
    manager->registerObjectSource(type_, *this);
    for (std::size_t i = 0; i < objects_.size(); ++i) {
        manager->notify(INodeListener::ModifyNode, NodeInfo(type_, nodeName(i)));
    }
    return manager;
}

void setGraphCounters(benchmark::State& state, const BenchGraph& graph) {
    state.SetComplexityN(static_cast<std::int64_t>(graph.size()));
    state.counters["nodes"] = static_cast<double>(graph.nodeCount());
    state.counters["edges"] = static_cast<double>(graph.edgeCount());
    // The two flags together give elapsed time / (iterations * size): 10 iterations over 1000
    // elements in 1 s read as 100 microseconds.
    state.counters["per_elem"] = benchmark::Counter(
        static_cast<double>(graph.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void nodeSizes(benchmark::internal::Benchmark* b) {
    // Range adds both ends to the powers of 8 between them: 1024, 4096, 32768, 262144 and 1048576.
    b->RangeMultiplier(8)->Range(1 << 10, 1 << 20);
}

void randomSizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(8)->Range(1 << 10, 1 << 18);
}

void layeredSizes(benchmark::internal::Benchmark* b) {
    // These are level counts; 32768 levels of width 3 make 98304 nodes and 294903 edges.
    b->Arg(8)->Arg(40)->Arg(64)->Arg(512)->Arg(4096)->Arg(32768);
}

void reportCheckFailure(benchmark::State& state, const char* what) {
    // Reads argument 0, so the benchmark must be registered with at least one argument. The run is
    // not stopped.
    std::fprintf(stderr, "depgraph benchmark check failed (argument %lld): %s\n",
                 static_cast<long long>(state.range(0)), what);
    state.counters["check_failed"] = 1;
}

void setBytesPerNode(benchmark::State& state, const char* counter, std::size_t bytes,
                     std::size_t nodes) {
    state.counters[counter] =
        nodes == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(nodes);
}

}  // namespace bench
