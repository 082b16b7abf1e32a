// Choosing the node a change case changes, and what one change of it
// updates.
#include "compare/ChangedNode.h"

#include <algorithm>

namespace bench {

namespace {

// How many descendants each of the nodes first .. first + 63 (those in the
// graph) has: one forward sweep with a bit per such node, a node's bits the
// union of its parents'. Graph indices are a topological order.
std::vector<std::size_t> descendantCounts(const BenchGraph& dag, std::size_t first) {
    constexpr std::size_t kBits = 64;
    const std::size_t n = dag.nodeCount();
    std::vector<std::uint64_t> reached(n, 0);
    std::vector<std::size_t> counts(kBits, 0);
    for (std::size_t t = first; t < n; ++t) {
        std::uint64_t bits = 0;
        for (std::size_t at = dag.offsets[t]; at < dag.offsets[t + 1]; ++at) {
            bits |= reached[dag.parents[at]];
        }
        for (std::uint64_t rest = bits; rest != 0; rest &= rest - 1) {
            std::size_t bit = 0;
            while (((rest >> bit) & 1) == 0) {
                ++bit;
            }
            ++counts[bit];
        }
        if (t - first < kBits) {
            bits |= std::uint64_t{1} << (t - first);
        }
        reached[t] = bits;
    }
    return counts;
}

}  // namespace

BenchGraph makeStar(std::size_t children) {
    BenchGraph graph;  // offsets {0}: node 0 has no parents
    graph.offsets.reserve(children + 2);
    graph.parents.assign(children, 0);
    for (std::size_t child = 0; child < children; ++child) {
        graph.offsets.push_back(child);
    }
    graph.offsets.push_back(children);
    return graph;
}

std::size_t countSet(const std::vector<std::uint8_t>& marks) {
    return static_cast<std::size_t>(std::count(marks.begin(), marks.end(), 1));
}

// A search by halves for the border, then the 128 nodes from 64 before it.
std::size_t nodeWithDescendants(const SettledGraph& graph, std::size_t wanted) {
    const auto descendants = [&](std::size_t t) { return countSet(graph.withDescendants(t)) - 1; };
    const std::size_t n = graph.nodeCount();
    std::size_t low = 0;  // has enough
    std::size_t high = n;
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (descendants(middle) >= wanted) {
            low = middle;
        } else {
            high = middle;
        }
    }
    std::size_t best = n;
    std::size_t bestCount = 0;
    const std::size_t from = low > 64 ? low - 64 : 0;
    for (std::size_t first = from; first < std::min(n, from + 128); first += 64) {
        const std::vector<std::size_t> counts = descendantCounts(graph.graph(), first);
        for (std::size_t bit = 0; bit < counts.size() && first + bit < n; ++bit) {
            if (counts[bit] >= wanted && (best == n || counts[bit] < bestCount)) {
                best = first + bit;
                bestCount = counts[bit];
            }
        }
    }
    if (best != n) {
        return best;
    }
    while (low > 0 && descendants(low) < wanted) {
        --low;
    }
    return low;
}

std::vector<std::uint8_t> expectUpdated(SettledGraph& graph, std::size_t changed, bool cutoff) {
    const BenchGraph& dag = graph.graph();
    const std::size_t n = dag.nodeCount();
    std::vector<std::uint8_t> updated(n, 0);
    updated[changed] = 1;
    for (std::size_t t = changed + 1; t < n; ++t) {
        for (std::size_t at = dag.offsets[t]; at < dag.offsets[t + 1]; ++at) {
            const std::uint32_t parent = dag.parents[at];
            if (updated[parent] != 0 && (!cutoff || !graph.host().object(parent).unchanged)) {
                updated[t] = 1;
                break;
            }
        }
    }
    return updated;
}

}  // namespace bench
