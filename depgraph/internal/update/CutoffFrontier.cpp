// The frontier below a changed node (CutoffFrontier.h).
#include <depgraph/internal/update/CutoffFrontier.h>

#include <depgraph/internal/graph/Prefetch.h>
#include <depgraph/internal/store/StoreOrder.h>
#include <depgraph/node/UpdateStatus.h>

#include <algorithm>

namespace depgraph {

bool CutoffFrontier::before(const Entry& a, const Entry& b) const {
    if (a.depth != b.depth) {
        return a.depth < b.depth;
    }
    return StoreOrder{&graph_}.compare(a.node, b.node) < 0;
}

void CutoffFrontier::start(NodeId origin, std::uint32_t pass) {
    active_ = true;
    dense_ = false;
    origin_ = origin;
    pass_ = pass;
    heap_.clear();
    queued_.clear();
    last_ = Entry{graph_.depths.of(origin), origin};
    graph_[origin].pendingMark.finish(pass);
    queueChildren(origin);
}

void CutoffFrontier::push(NodeId id) {
    DependencyNode& node = graph_[id];
    node.pendingMark.enter(pass_);
    if (!node.isPending()) {
        node.setPendingThroughAncestor();
    }
    queued_.push_back(id);
    heap_.push_back(Entry{graph_.depths.of(id), id});
    std::push_heap(heap_.begin(), heap_.end(),
                   [this](const Entry& a, const Entry& b) { return before(b, a); });
}

void CutoffFrontier::queueChildren(NodeId id) {
    const std::vector<NodeId>& children = graph_.childrenOf(id);
    if (graph_.pool.size() > kPrefetchFromNodes) {
        // Each child's record, number and depth lie apart in a large graph:
        // loaded together first.
        for (const NodeId child : children) {
            prefetch(&graph_[child]);
            graph_.depths.prefetch(child);
            ranks_.prefetch(child);
        }
    }
    for (const NodeId child : children) {
        const DependencyNode& node = graph_[child];
        if (!node.pendingMark.isSeen(pass_) && !node.updateMark.isSeen(pass_) &&
            storedHere(child)) {
            push(child);
        }
    }
}

NodeId CutoffFrontier::take() {
    std::pop_heap(heap_.begin(), heap_.end(),
                  [this](const Entry& a, const Entry& b) { return before(b, a); });
    const Entry entry = heap_.back();
    heap_.pop_back();
    last_ = entry;
    if (!heap_.empty() && graph_.pool.size() > kPrefetchFromNodes) {
        // The object the next node's update calls.
        prefetch(graph_[heap_.front().node].updateable());
    }
    // Nothing leaves the store while the frontier is sparse.
    return dense_ && !storedHere(entry.node) ? kNoNode : entry.node;
}

void CutoffFrontier::answered(NodeId id, std::int32_t result) {
    if (dense_ || result == 0) {
        return;
    }
    if (result == UpdateStatus::Updated) {
        queueChildren(id);
        return;
    }
    densify();  // an error or a hold-back reaches every descendant
}

void CutoffFrontier::densify() {
    if (!active_ || dense_) {
        return;
    }
    dense_ = true;
    // Walked over: finished in the pass. The nodes still queued are entered
    // again afterwards; the nodes taken are known by their update marks.
    stack_.assign(1, origin_);
    graph_[origin_].pendingMark.finish(pass_);
    while (!stack_.empty()) {
        const NodeId id = stack_.back();
        stack_.pop_back();
        for (const NodeId child : graph_.childrenOf(id)) {
            DependencyNode& node = graph_[child];
            if (node.pendingMark.isDone(pass_) || !storedHere(child)) {
                continue;
            }
            const bool queued = node.pendingMark.isOnPath(pass_);
            if (!queued && !node.updateMark.isSeen(pass_)) {
                push(child);
            }
            node.pendingMark.finish(pass_);
            stack_.push_back(child);
        }
    }
    for (const Entry& entry : heap_) {
        graph_[entry.node].pendingMark.enter(pass_);
    }
}

void CutoffFrontier::offer(NodeId id) {
    if (!active_) {
        return;
    }
    densify();
    const DependencyNode& node = graph_[id];
    if (node.pendingMark.isOnPath(pass_) || node.updateMark.isSeen(pass_) ||
        !before(last_, Entry{graph_.depths.of(id), id})) {
        return;  // queued already, taken, or behind the last node taken
    }
    push(id);
}

void CutoffFrontier::finish(std::vector<NodeId>& pending) {
    for (const NodeId id : queued_) {
        if (graph_[id].id() == id && graph_[id].isPending()) {
            pending.push_back(id);
        }
    }
    active_ = false;
    dense_ = false;
    heap_.clear();
    queued_.clear();
    std::vector<NodeId>().swap(stack_);
}

}  // namespace depgraph
