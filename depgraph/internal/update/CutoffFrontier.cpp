// The frontier below a changed node (CutoffFrontier.h).
#include <depgraph/internal/update/CutoffFrontier.h>

#include <depgraph/internal/graph/Prefetch.h>
#include <depgraph/internal/store/StoreOrder.h>
#include <depgraph/node/UpdateStatus.h>

#include <algorithm>
#include <iterator>

namespace depgraph {

// Keeps a priority queue of graph nodes in two parts, a heap and a sorted run, which share one
// ordering. start() seeds it with the origin's children; the caller then alternates take() and
// answered() while ready() holds, and finish() hands over what is still pending. New nodes collect
// in a batch that stays invisible to take() until flush() moves it into the heap or the run. The
// ordering can switch from store numbers to names midway, so flush(), take() and offer() bring the
// key up to date before they compare entries.
bool CutoffFrontier::before(const Entry& a, const Entry& b) const {
    if (a.depth != b.depth) {
        return a.depth < b.depth;
    }
    if (byRank_) {
        return a.rank < b.rank;
    }
    return StoreOrder{&graph_}.compare(a.node, b.node) < 0;
}

namespace {

// Below this many nodes a batch goes to the heap one by one.
constexpr std::size_t kRunFrom = 64;

}  // namespace

// The switch goes one way until the next start(): entries made afterwards carry rank 0, so going
// back to ranks would compare unusable numbers. The stale rank in last_ does no harm, as before()
// then ignores ranks.
void CutoffFrontier::keepOrderKey() {
    if (byRank_ && !ranks_.current(store_)) {
        byRank_ = false;
        const auto later = [this](const Entry& a, const Entry& b) { return before(b, a); };
        std::make_heap(heap_.begin(), heap_.end(), later);
        // Drops the entries already taken, which the sort would otherwise mix back in among the
        // waiting ones.
        run_.erase(run_.begin(), run_.begin() + static_cast<std::ptrdiff_t>(next_));
        next_ = 0;
        std::sort(run_.begin(), run_.end(),
                  [this](const Entry& a, const Entry& b) { return before(a, b); });
    }
}

void CutoffFrontier::start(NodeId origin, std::uint32_t pass) {
    active_ = true;
    dense_ = false;
    origin_ = origin;
    pass_ = pass;
    // Must be set before entryOf() below, which reads it to decide whether to fill in the rank.
    byRank_ = ranks_.current(store_);
    heap_.clear();
    run_.clear();
    next_ = 0;
    batch_.clear();
    queued_.clear();
    last_ = entryOf(origin);
    graph_[origin].pendingMark.finish(pass);
    queueChildren(origin);
}

void CutoffFrontier::push(NodeId id) {
    DependencyNode& node = graph_[id];
    // Entering the mark is what keeps a node with two updated parents from being queued twice:
    // queueChildren() skips it the second time.
    node.pendingMark.enter(pass_);
    if (!node.isPending()) {
        node.setPendingThroughAncestor();
    }
    queued_.push_back(id);
    batch_.push_back(entryOf(id));
}

void CutoffFrontier::flush() {
    keepOrderKey();
    const auto less = [this](const Entry& a, const Entry& b) { return before(a, b); };
    if (batch_.size() < kRunFrom) {
        for (const Entry& entry : batch_) {
            heap_.push_back(entry);
            // The standard heap keeps its greatest element in front, so the comparison is reversed
            // to put the least entry there.
            std::push_heap(heap_.begin(), heap_.end(),
                           [this](const Entry& a, const Entry& b) { return before(b, a); });
        }
    } else {
        std::sort(batch_.begin(), batch_.end(), less);
        // Only the untaken tail is merged: with 100 entries in the run, next_ at 30 and a batch of
        // 80, the new run has 150 entries and next_ restarts at 0.
        if (next_ < run_.size()) {
            std::vector<Entry> merged;
            merged.reserve(run_.size() - next_ + batch_.size());
            std::merge(run_.begin() + static_cast<std::ptrdiff_t>(next_), run_.end(),
                       batch_.begin(), batch_.end(), std::back_inserter(merged), less);
            batch_.swap(merged);
        }
        run_.swap(batch_);
        next_ = 0;
    }
    batch_.clear();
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
    flush();
}

// Call only while ready() holds: with the run used up, the code below pops the heap without
// checking that it is empty.
NodeId CutoffFrontier::take() {
    keepOrderKey();
    Entry entry;
    if (next_ < run_.size() && (heap_.empty() || before(run_[next_], heap_.front()))) {
        entry = run_[next_++];
    } else {
        std::pop_heap(heap_.begin(), heap_.end(),
                      [this](const Entry& a, const Entry& b) { return before(b, a); });
        entry = heap_.back();
        heap_.pop_back();
    }
    last_ = entry;
    if (graph_.pool.size() > kPrefetchFromNodes) {
        // The objects the next updates call.
        if (!heap_.empty()) {
            prefetch(graph_[heap_.front().node].updateable());
        }
        if (next_ + 2 < run_.size()) {
            prefetch(graph_[run_[next_ + 2].node].updateable());
            prefetch(&graph_[run_[next_ + 4 < run_.size() ? next_ + 4 : next_ + 2].node]);
        }
    }
    // Nothing leaves the store while the frontier is sparse.
    return dense_ && !storedHere(entry.node) ? kNoNode : entry.node;
}

void CutoffFrontier::answered(NodeId id, std::int32_t result) {
    // Once dense, the descendants are queued already, so an answer adds nothing.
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
            // Read before finish() below overwrites the mark. It is true for a node queued in the
            // sparse phase, whether taken since or not, so that node is walked through but not
            // pushed again.
            const bool queued = node.pendingMark.isOnPath(pass_);
            if (!queued && !node.updateMark.isSeen(pass_)) {
                push(child);
            }
            node.pendingMark.finish(pass_);
            stack_.push_back(child);
        }
    }
    // Has to come before the loops below, which find the nodes to enter again only in the heap and
    // the run.
    flush();
    for (const Entry& entry : heap_) {
        graph_[entry.node].pendingMark.enter(pass_);
    }
    for (std::size_t i = next_; i < run_.size(); ++i) {
        graph_[run_[i].node].pendingMark.enter(pass_);
    }
}

void CutoffFrontier::offer(NodeId id) {
    if (!active_) {
        return;
    }
    densify();
    // densify() returns at once when already dense, so the key may still be outdated here. With
    // the last node taken at depth 4, an offered node at depth 5 is queued and one at depth 3 is
    // not.
    keepOrderKey();
    const DependencyNode& node = graph_[id];
    if (node.pendingMark.isOnPath(pass_) || node.updateMark.isSeen(pass_) ||
        !before(last_, entryOf(id))) {
        return;  // queued already, taken, or behind the last node taken
    }
    push(id);
    flush();
}

void CutoffFrontier::finish(std::vector<NodeId>& pending) {
    for (const NodeId id : queued_) {
        // queued_ also holds the nodes taken, so the pending flag decides; a record that no longer
        // carries this id is passed over.
        if (graph_[id].id() == id && graph_[id].isPending()) {
            pending.push_back(id);
        }
    }
    active_ = false;
    dense_ = false;
    heap_.clear();
    run_.clear();
    next_ = 0;
    batch_.clear();
    queued_.clear();
    // Swapping with an empty vector releases the walk's memory, whereas clear() on the others
    // keeps their capacity for the next pass.
    std::vector<NodeId>().swap(stack_);
}

}  // namespace depgraph
