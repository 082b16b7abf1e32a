// Graph shapes and the cheap host objects the benchmarks run on.
#include "BenchHost.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <map>
#include <system_error>
#include <utility>

namespace bench {

namespace {

// splitmix64: a small generator whose sequence is the same on every platform.
class SplitMix {
public:
    explicit SplitMix(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // Uniform enough in [0, bound) for bound far below 2^64.
    std::uint64_t below(std::uint64_t bound) { return next() % bound; }

private:
    std::uint64_t state_;
};

constexpr std::uint64_t kRandomDagSeed = 20240611;

}  // namespace

BenchGraph makeChain(std::size_t n) {
    BenchGraph graph;
    graph.offsets.reserve(n + 1);
    graph.parents.reserve(n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            graph.parents.push_back(static_cast<std::uint32_t>(i - 1));
        }
        graph.offsets.push_back(graph.parents.size());
    }
    return graph;
}

BenchGraph makeLayered(std::size_t levels, std::size_t width) {
    BenchGraph graph;
    graph.offsets.reserve(levels * width + 1);
    graph.parents.reserve(levels == 0 ? 0 : (levels - 1) * width * width);
    for (std::size_t level = 0; level < levels; ++level) {
        for (std::size_t column = 0; column < width; ++column) {
            if (level > 0) {
                for (std::size_t above = 0; above < width; ++above) {
                    graph.parents.push_back(
                        static_cast<std::uint32_t>((level - 1) * width + above));
                }
            }
            graph.offsets.push_back(graph.parents.size());
        }
    }
    return graph;
}

BenchGraph makeRandomDag(std::size_t n, std::size_t parentsPerNode) {
    BenchGraph graph;
    graph.offsets.reserve(n + 1);
    graph.parents.reserve(n * parentsPerNode);
    SplitMix random(kRandomDagSeed);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t begin = graph.parents.size();
        const std::size_t wanted = std::min(i, parentsPerNode);
        while (graph.parents.size() - begin < wanted) {
            const auto parent = static_cast<std::uint32_t>(random.below(i));
            const auto first = graph.parents.begin() + static_cast<std::ptrdiff_t>(begin);
            if (std::find(first, graph.parents.end(), parent) == graph.parents.end()) {
                graph.parents.push_back(parent);
            }
        }
        graph.offsets.push_back(graph.parents.size());
    }
    return graph;
}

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
    parents.reserve(graph.offsets[index_ + 1] - graph.offsets[index_]);
    for (std::size_t at = graph.offsets[index_]; at < graph.offsets[index_ + 1]; ++at) {
        parents.emplace_back(host_->type_, nodeName(graph.parents[at]));
    }
    return parents;
}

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

IUpdateable* BenchHost::getUpdateable(const NodeInfo& node) {
    const std::string name = node.name();
    if (name.size() < 2 || name[0] != 'n') {
        return nullptr;
    }
    std::size_t index = 0;
    const char* last = name.data() + name.size();
    const auto [end, error] = std::from_chars(name.data() + 1, last, index);
    if (error != std::errc() || end != last || index >= objects_.size()) {
        return nullptr;
    }
    return &objects_[index];
}

std::unique_ptr<DependencyManager> BenchHost::makeManager() {
    auto manager = std::make_unique<DependencyManager>();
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
    state.counters["per_elem"] = benchmark::Counter(
        static_cast<double>(graph.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void nodeSizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(8)->Range(1 << 10, 1 << 20);
}

void randomSizes(benchmark::internal::Benchmark* b) {
    b->RangeMultiplier(8)->Range(1 << 10, 1 << 18);
}

void layeredSizes(benchmark::internal::Benchmark* b) {
    b->Arg(8)->Arg(40)->Arg(64)->Arg(512)->Arg(4096)->Arg(32768);
}

void reportCheckFailure(benchmark::State& state, const char* what) {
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
