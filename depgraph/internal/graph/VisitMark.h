// VisitMark: where a node stands in one traversal of the graph.
//
// The library's passes walk the graph with explicit stacks and remember on
// each node which pass entered it and whether that pass finished it, in one
// 32-bit word: twice the pass id while the node is on the pass's path, one
// more once it is finished. Every pass has an id of its own (NodePool hands
// them out, never zero), so nothing has to be cleared between passes, and a
// pass that ends with an exception leaves no stale state.
#pragma once

#include <cstdint>

namespace depgraph {

struct VisitMark {
    std::uint32_t value = 0;

    void enter(std::uint32_t pass) { value = pass << 1; }
    void finish(std::uint32_t pass) { value = (pass << 1) | 1u; }
    bool isDone(std::uint32_t pass) const { return pass != 0 && value == ((pass << 1) | 1u); }
    bool isOnPath(std::uint32_t pass) const { return pass != 0 && value == (pass << 1); }
    bool isSeen(std::uint32_t pass) const { return pass != 0 && (value >> 1) == pass; }
};

}  // namespace depgraph
