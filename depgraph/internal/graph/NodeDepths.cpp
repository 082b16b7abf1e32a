// Node depths over the child links (NodeDepths.h).
//
// Working a change out: a node named since the last bring() takes one more
// than its deepest parent; where its depth changed, its children are worked
// out in turn. The nodes named and the nodes below them whose depth changed
// are worked on, each as often as a parent of it changed; past a budget of
// a few times the graph's size, a recount (one pass in parents-first order,
// counting each node's parents down) is cheaper and is done instead.
#include <depgraph/internal/graph/NodeDepths.h>

#include <depgraph/internal/graph/NodeGraph.h>

#include <algorithm>

namespace depgraph {

void NodeDepths::forget() {
    kept_ = false;
    std::vector<std::uint32_t>().swap(depth_);
    std::vector<NodeId>().swap(changed_);
    std::vector<NodeId>().swap(work_);
}

std::uint32_t NodeDepths::fromParents(const NodeGraph& graph, NodeId id) const {
    const DependencyNode& node = graph[id];
    if (node.id() != id || node.parentsUnresolved()) {
        return 0;  // a free slot, or a list kept as names: no edges
    }
    std::uint32_t depth = 0;
    for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
        const NodeId parent = graph.parents[node.parentsBegin() + i].node();
        if (parent != kNoNode) {
            depth = std::max(depth, depth_[parent] + 1);
        }
    }
    return depth;
}

bool NodeDepths::bring(const NodeGraph& graph) {
    if (!graph.tracksChildren()) {
        forget();
        return false;
    }
    if (!kept_) {
        return recount(graph);
    }
    const NodeId slots = graph.pool.slots();
    if (depth_.size() < slots) {
        depth_.resize(slots, 0);
    }
    std::size_t budget = 4 * static_cast<std::size_t>(slots) + kMaxChanged;
    work_.swap(changed_);
    changed_.clear();
    while (!work_.empty()) {
        const NodeId id = work_.back();
        work_.pop_back();
        if (budget-- == 0) {
            return recount(graph);  // also where a cycle keeps raising depths
        }
        const std::uint32_t depth = fromParents(graph, id);
        if (depth == depth_[id]) {
            continue;
        }
        depth_[id] = depth;
        const std::vector<NodeId>& children = graph.childrenOf(id);
        work_.insert(work_.end(), children.begin(), children.end());
    }
    return true;
}

bool NodeDepths::recount(const NodeGraph& graph) {
    const NodeId slots = graph.pool.slots();
    kept_ = false;
    changed_.clear();
    depth_.assign(slots, 0);
    // Parents not yet counted, by node: the entries of its list.
    std::vector<std::uint32_t> waiting(slots, 0);
    std::size_t nodes = 0;
    for (NodeId id = 0; id < slots; ++id) {
        const DependencyNode& node = graph[id];
        if (node.id() != id) {
            continue;
        }
        ++nodes;
        for (const NodeId child : graph.childrenOf(id)) {
            ++waiting[child];
        }
    }
    work_.clear();
    for (NodeId id = 0; id < slots; ++id) {
        if (graph[id].id() == id && waiting[id] == 0) {
            work_.push_back(id);
        }
    }
    std::size_t counted = 0;
    while (!work_.empty()) {
        const NodeId id = work_.back();
        work_.pop_back();
        ++counted;
        for (const NodeId child : graph.childrenOf(id)) {
            depth_[child] = std::max(depth_[child], depth_[id] + 1);
            if (--waiting[child] == 0) {
                work_.push_back(child);
            }
        }
    }
    if (counted != nodes) {
        forget();  // a cycle: some node's parents never all counted
        return false;
    }
    kept_ = true;
    return true;
}

}  // namespace depgraph
