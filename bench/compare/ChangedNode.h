// Choosing the node a change case changes, and working out from the graph
// alone what one change of it updates: the ground truth the H cases check
// both contenders against.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "BenchGraph.h"
#include "compare/SettledGraph.h"

namespace bench {

// children + 1 nodes: node 0 and `children` nodes depending on it alone.
BenchGraph makeStar(std::size_t children);

// How many of `marks` are 1.
std::size_t countSet(const std::vector<std::uint8_t>& marks);

// A node with at least `wanted` descendants and, among those the search
// meets, the fewest. In the random DAG the count of descendants falls as the
// graph index grows, but only roughly: a search by halves finds the border,
// then the 128 nodes from 64 before it are counted (one sweep per 64 nodes,
// a bit each) and the one with the fewest (at least `wanted`) is taken; when
// none of them has enough, the first node before the border that has. Node
// 0, the only root of the random DAG, has every other node below it.
std::size_t nodeWithDescendants(const SettledGraph& graph, std::size_t wanted);

// The nodes one change of `changed` updates, by graph index: it, and with
// the cutoff off every node below it; with the cutoff on, the children of
// every updated node whose object answers Updated (the host's objects say
// which answer 0). Graph indices are a topological order.
std::vector<std::uint8_t> expectUpdated(SettledGraph& graph, std::size_t changed, bool cutoff);

}  // namespace bench
