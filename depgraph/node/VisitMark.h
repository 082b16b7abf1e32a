// VisitMark: where a node stands in one traversal of the graph.
//
// The library's passes walk the graph with explicit stacks and remember on
// each node which pass entered it and which pass finished it. Every pass has
// an id of its own (newPassId()), so nothing has to be cleared between
// passes, and a pass that ends with an exception leaves no stale state.
#pragma once

#include <cstdint>

namespace depgraph {

// A fresh, never-zero pass id; zero means "no pass".
std::uint64_t newPassId() noexcept;

struct VisitMark {
    std::uint64_t entered = 0;
    std::uint64_t finished = 0;

    void enter(std::uint64_t pass) { entered = pass; }
    void finish(std::uint64_t pass) { finished = pass; }
    bool isDone(std::uint64_t pass) const { return pass != 0 && finished == pass; }
    bool isOnPath(std::uint64_t pass) const {
        return pass != 0 && entered == pass && finished != pass;
    }
    bool isSeen(std::uint64_t pass) const { return pass != 0 && entered == pass; }
};

}  // namespace depgraph
