// Graph shapes for the benchmarks: DAGs held as compressed parent lists, and
// the fixed-seed generator that makes the random ones the same on every run
// and platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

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

// A DAG as a compressed parent list: the parents of node i are
// parents[offsets[i] .. offsets[i + 1]), and every parent has a smaller index
// than its child, so index order is a topological order.
struct BenchGraph {
    std::vector<std::size_t> offsets{0};
    std::vector<std::uint32_t> parents;

    std::size_t nodeCount() const { return offsets.size() - 1; }
    std::size_t edgeCount() const { return parents.size(); }
    // Nodes plus edges: the size a linear pass is measured against.
    std::size_t size() const { return nodeCount() + edgeCount(); }
};

// n nodes, node i depending on node i - 1.
BenchGraph makeChain(std::size_t n);
// `levels` levels of `width` nodes; every node below the first level depends
// on all nodes of the level above it.
BenchGraph makeLayered(std::size_t levels, std::size_t width);
// n nodes; node i depends on min(i, parentsPerNode) distinct nodes drawn
// uniformly from 0 .. i - 1 by a fixed-seed generator. Node 0 is the only
// root, so every other node descends from it.
BenchGraph makeRandomDag(std::size_t n, std::size_t parentsPerNode = 4);

}  // namespace bench
