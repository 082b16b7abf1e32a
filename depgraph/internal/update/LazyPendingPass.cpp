// Lazy pending status for the update pass of an incremental refresh with the
// change cutoff (see LazyPending.h).
//
// After a refresh that leaves one pending node and goes on to a pass over
// every node, its descendants are not marked: the pass takes that node
// first, and when it answers 0 every descendant would be cut off without
// being asked, so nothing is left to do. Otherwise, and before anything
// could see or change the difference (a reader of pending status, a report,
// a creation or removal, a suppression, an exception), the descendants are
// marked and the pass resumes the walk the marked pass would be in.
//
// A lazy pass is exact only where every descendant the cutoff meets would
// be cut off for want of a changed parent, so it is not tried while some
// stored node may be suppressed, not primary, without an object or with a
// list kept unresolved (barred_, the manager's flag, cleared by a store
// walk that finds none), or while a node not pending has a parent that answered Updated
// after its own last update (changedAbove_).
#include <depgraph/internal/update/LazyPendingPass.h>

#include <depgraph/internal/store/StoreOrder.h>
#include <depgraph/internal/update/UpdateScheduler.h>

#include <algorithm>
#include <utility>

namespace depgraph {

namespace {

// Whether a parent on `node`'s recorded list answered Updated after the
// node's own last update (or the node never had one).
bool parentChangedSince(const NodeGraph& graph, const DependencyNode& node) {
    const std::uint32_t since = node.lastOwnUpdate();
    if (since == 0 || node.parentsUnresolved()) {
        return true;
    }
    for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
        const NodeId parent = graph.parents[node.parentsBegin() + i].node();
        if (parent != kNoNode && graph[parent].lastChange() > since) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool LazyPendingPass::deferPending(const std::vector<NodeId>& asked) {
    LazyPending& lazy = state_;
    endLazyPending();
    if (!link_.changeCutoff()) {
        return false;  // nothing recorded either (setChangeCutoff)
    }
    const bool changedBelow = anyChangedBelow(asked);
    if (!lazy.passOverAll || !allowed_ || barred_ || changedBelow) {
        return false;
    }
    NodeGraph& graph = graph_;
    const bool ranked = ranks_.current(store_);
    NodeId origin = kNoNode;
    bool one = true;
    const auto consider = [&](NodeId id) {
        if (!store_.storedHere(id, ranks_, ranked) ||
            !graph[id].isPending()) {
            return;
        }
        if (origin == kNoNode) {
            origin = id;
        } else if (origin != id) {
            one = false;
        }
    };
    for (const NodeId id : link_.pendingList()) {
        consider(id);
    }
    for (const NodeId id : asked) {
        consider(id);
    }
    if (!one || origin == kNoNode) {
        return false;
    }
    lazy.phase = LazyPending::Phase::Lazy;
    graph.lazyPendingOwner = this;
    lazy.origin = origin;
    lazy.first = kNoNode;
    lazy.way.clear();
    lazy.parents.clear();
    link_.pendingList().push_back(origin);
    return true;
}

void LazyPendingPass::endLazyPending() {
    if (inFrontier()) {
        frontier_.finish(link_.pendingList());
    }
    state_.phase = LazyPending::Phase::Off;
    if (graph_.lazyPendingOwner == this) {
        graph_.lazyPendingOwner = nullptr;
    }
}

void LazyPendingPass::settleLazyPending() {
    LazyPending& lazy = state_;
    NodeGraph& graph = graph_;
    graph.lazyPendingOwner = nullptr;
    if (inFrontier()) {
        frontier_.densify();
        return;
    }
    lazy.phase = LazyPending::Phase::Settled;
    const bool ranked = ranks_.current(store_);
    const std::uint32_t mark = graph.updatePass != 0 ? graph.updatePass : graph.pool.newPassId();

    // The origin's stored descendants, marked as a spread marks them.
    std::vector<NodeId>& order = walk_.order;
    order.assign(1, lazy.origin);
    graph[lazy.origin].pendingMark.enter(mark);
    for (std::size_t at = 0; at < order.size(); ++at) {
        for (const NodeId child : graph.childrenOf(order[at])) {
            DependencyNode& node = graph[child];
            if (node.pendingMark.isSeen(mark) ||
                !store_.storedHere(child, ranks_, ranked)) {
                continue;
            }
            node.pendingMark.enter(mark);
            if (!node.isPending()) {
                node.setPendingThroughAncestor();
            }
            order.push_back(child);
        }
    }
    if (walk_.scheduler == nullptr) {
        // No pass runs: the marked nodes are listed for the next one.
        std::vector<NodeId>& pending = link_.pendingList();
        pending.insert(pending.end(), order.begin(), order.end());
        return;
    }
    if (ranked) {
        std::sort(order.begin(), order.end(),
                  [&](NodeId a, NodeId b) { return ranks_.of(a) < ranks_.of(b); });
    } else {
        std::sort(order.begin(), order.end(), StoreOrder{&graph});
    }

    // The marked walk took order[0] first and went from there to the origin
    // through the first pending parent of each node, each list as the walk
    // fetched it then.
    lazy.first = order.front();
    lazy.way.clear();
    lazy.parents.clear();
    for (NodeId at = lazy.first; at != lazy.origin;) {
        const DependencyNode& node = graph[at];
        const bool current = node.resolvedAt() == graph.detachCount;
        const std::size_t begin = lazy.parents.size();
        NodeId next = kNoNode;
        std::uint32_t before = 0;
        for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
            NodeId parent = graph.parents[node.parentsBegin() + i].node();
            if (parent != kNoNode && (!current || !graph[parent].hasUpdateable())) {
                const DependencyNode& recorded = graph[parent];
                const TypeNodes* names = store_.typeNodes(recorded.type());
                const NodeId stored = names == nullptr ? kNoNode : names->find(recorded.name());
                parent = stored == kNoNode ? parent : stored;
            }
            lazy.parents.push_back(parent);
            if (next == kNoNode && parent != kNoNode && graph[parent].pendingMark.isSeen(mark)) {
                next = parent;
                before = i;
            }
        }
        if (next == kNoNode) {
            // Not a descendant after all: nothing to resume.
            lazy.first = lazy.origin;
            lazy.way.clear();
            lazy.parents.clear();
            break;
        }
        lazy.way.push_back(LazyPending::Way{at, before, begin, lazy.parents.size() - begin});
        at = next;
    }
    walk_.scheduler->restart(1);
}

NodeId LazyPendingPass::afterLazyTake(const UpdateStatus& answer) {
    LazyPending& lazy = state_;
    if (lazy.lazy()) {
        if (answer.result == 0 && !graph_[lazy.origin].isPending()) {
            // Every descendant would be cut off, unasked.
            endLazyPending();
            return kNoNode;
        }
        if (answer.result == UpdateStatus::Updated && !graph_[lazy.origin].isPending() &&
            graph_.updatePass != 0 && graph_.depths.bring(graph_)) {
            // Only the children can be updated now: the pass goes on over
            // the frontier below the origin, still unmarked.
            lazy.phase = LazyPending::Phase::Frontier;
            frontier_.start(lazy.origin, graph_.updatePass);
            return kNoNode;
        }
        settleLazyPending();
    }
    endLazyPending();
    if (lazy.first != kNoNode && lazy.first != lazy.origin) {
        lazy.originAnswer = answer;
        lazy.originJoined = false;
        return lazy.first;
    }
    return kNoNode;
}

void LazyPendingPass::forgetWay() {
    state_.first = kNoNode;
    state_.way.clear();
    state_.parents.clear();
}

bool LazyPendingPass::appendWay(std::size_t depth, NodeId id, std::vector<NodeId>& out) const {
    const LazyPending::Way* way = state_.at(depth, id);
    if (way == nullptr) {
        return false;
    }
    const auto begin = state_.parents.begin() + static_cast<std::ptrdiff_t>(way->begin);
    out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(way->count));
    return true;
}

LazyPendingPass::ResumeStep LazyPendingPass::resumeStep(std::size_t depth, NodeId at,
                                                        std::size_t position, NodeId node,
                                                        UpdateStatus& answer) {
    LazyPending& lazy = state_;
    const LazyPending::Way* way = lazy.at(depth, at);
    if (way == nullptr || position > way->visited) {
        return ResumeStep::Visit;
    }
    if (position < way->visited) {
        return ResumeStep::Skip;
    }
    if (node == lazy.origin && !lazy.originJoined) {
        lazy.originJoined = true;
        answer = std::move(lazy.originAnswer);
        return ResumeStep::Origin;
    }
    graph_[node].reenterUpdate(graph_.updatePass);
    return ResumeStep::Enter;
}

void LazyPendingPass::recordChanged(NodeId id) {
    NodeGraph& graph = graph_;
    if (!graph.tracksChildren()) {
        return;
    }
    for (const NodeId child : graph.childrenOf(id)) {
        if (!graph[child].isPending()) {
            changedAbove_.push_back(child);
        }
    }
}

bool LazyPendingPass::anyChangedBelow(const std::vector<NodeId>& asked) {
    const NodeGraph& graph = graph_;
    const auto stillSo = [&](NodeId id) {
        const DependencyNode& node = graph[id];
        return node.id() == id && !node.isPending() && store_.storedHere(id) &&
               parentChangedSince(graph, node);
    };
    changedAbove_.erase(std::remove_if(changedAbove_.begin(), changedAbove_.end(),
                                       [&](NodeId id) { return !stillSo(id); }),
                        changedAbove_.end());
    for (const NodeId id : asked) {
        if (stillSo(id)) {
            changedAbove_.push_back(id);
        }
    }
    if (changedAbove_.size() > 1) {
        std::sort(changedAbove_.begin(), changedAbove_.end());
        changedAbove_.erase(std::unique(changedAbove_.begin(), changedAbove_.end()),
                            changedAbove_.end());
    }
    return !changedAbove_.empty();
}

void LazyPendingPass::rescanLazyBars() {
    const NodeGraph& graph = graph_;
    bool barred = false;
    changedAbove_.clear();
    for (const auto& [type, names] : store_) {
        names.forEachNode([&](NodeId id) {
            const DependencyNode& node = graph[id];
            barred = barred || node.isSuppressed() || !node.isPrimary() ||
                     !node.hasUpdateable() || node.parentsUnresolved();
            if (!node.isPending() && parentChangedSince(graph, node)) {
                changedAbove_.push_back(id);
            }
        });
    }
    barred_ = barred;
}

}  // namespace depgraph
