// Graph shapes for the benchmarks.
#include "BenchGraph.h"

#include <algorithm>

namespace bench {

namespace {

// Changing this value changes every random graph, so timings taken before and after no longer
// compare.
constexpr std::uint64_t kRandomDagSeed = 20240611;

}  // namespace

BenchGraph makeChain(std::size_t n) {
    BenchGraph graph;
    graph.offsets.reserve(n + 1);
    // Unsigned n - 1 would wrap for n == 0 and request an enormous reservation.
    graph.parents.reserve(n == 0 ? 0 : n - 1);
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) {
            graph.parents.push_back(static_cast<std::uint32_t>(i - 1));
        }
        // Closes node i's range; the leading 0 comes from BenchGraph itself. For n = 3 the offsets
        // are 0, 0, 1, 2 and the parents 0, 1.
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
                    // Nodes are numbered level by level: with width 3, each node of level 2 gets
                    // parents 3, 4 and 5.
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
        // Node i has just i candidates, so without this cap the loop would never end for early
        // nodes: node 2 takes 0 and 1. Node 0 wants none, which keeps below() from dividing by
        // zero.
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

}  // namespace bench
