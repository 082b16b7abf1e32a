// NodeDepths: each node's depth, the length of the longest chain of parent
// lists above it (0 for a node whose list names no node), over the edges the
// child links hold.
//
// A node comes after each of its parents in depth order, so a pass that
// takes nodes by depth meets a node only after every parent it could still
// update. The depths are kept only once a pass asked for them, and only
// while the graph keeps child links: every change of an edge names its
// child (touched), and bring() works the named nodes out again, and from
// them the depths below that changed, at a cost that follows the change. A
// recount over the whole graph replaces that when the changes since are a
// large share of the graph, when the graph started its child links anew,
// and the first time.
//
// Layout: the depths by node id (4 bytes per slot of the pool, once
// asked), the nodes named since the last bring(), and a work list.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/Prefetch.h>

#include <cstdint>
#include <vector>

namespace depgraph {

class NodeGraph;

class NodeDepths {
public:
    // An edge into `child` was added or removed.
    void touched(NodeId child) {
        if (!kept_) {
            return;
        }
        if (changed_.size() >= kMaxChanged && changed_.size() * 4 >= depth_.size()) {
            forget();  // a recount is cheaper than working each change out
            return;
        }
        changed_.push_back(child);
    }
    // Drops every depth: the next bring() recounts.
    void forget();

    // Makes every depth exact for `graph`; false when a cycle stands in the
    // graph's edges (then no depth is kept).
    bool bring(const NodeGraph& graph);
    // Valid after bring() returned true, until the next change of an edge
    // (0 for a node created since).
    std::uint32_t of(NodeId id) const { return id < depth_.size() ? depth_[id] : 0; }
    void prefetch(NodeId id) const {
        if (id < depth_.size()) {
            depgraph::prefetch(&depth_[id]);
        }
    }

private:
    static constexpr std::size_t kMaxChanged = 4096;

    bool recount(const NodeGraph& graph);
    std::uint32_t fromParents(const NodeGraph& graph, NodeId id) const;

    bool kept_ = false;
    std::vector<std::uint32_t> depth_;
    std::vector<NodeId> changed_;
    std::vector<NodeId> work_;
};

}  // namespace depgraph
