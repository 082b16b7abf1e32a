// CutoffFrontier: the nodes below a changed node that an update pass takes
// by depth, once the node answered Updated while the pending status below it
// was still left unmarked (LazyPending.h).
//
// Sparse while nothing can tell the difference: what is queued is the
// children of the nodes that answered Updated in the pass, the changed node
// first, and only they are marked pending. Each is taken after every node
// of lesser depth, so after each parent the pass could still update; one
// that answers 0 queues nothing, so what the cutoff would skip below it is
// never visited.
//
// Dense from the moment anything could tell (densify: every reader of
// pending status and every change of the nodes, through the lazy status's
// settling, or an answer other than 0 and Updated, whose error or hold-back
// reaches every descendant): every descendant of the changed node not taken
// yet is marked pending and queued, as a spread of pending status marks
// them. The order stays the same, so the nodes the pass updates, and the
// order in which it updates them, do not depend on when that happened; the
// nodes queued then are worked on as any pass works on a pending node
// (updated, cut off, blocked or held back).
//
// Order: by depth (NodeDepths), then type, then name, which is the order of
// the store's numbers (StoreRanks) while they describe the store. A node that turns
// pending in the dense phase (offer) is queued when its place comes after
// the last node taken, and is otherwise left pending for the next pass.
//
// Layout: the nodes queued and not taken, as (depth, store number, node),
// in a binary min-heap and a sorted run: a large batch (the children of a
// node with many) is sorted once into the run, a small one goes to the
// heap, and the pass takes the least of both. And every node queued, for
// the pending list once the pass ends. A node queued in `pass` has its
// pendingMark entered in that pass (and keeps it once taken, when its
// updateMark tells it was); the walk of densify() finishes the marks of the
// nodes it walked over, then enters those of the nodes still queued.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/StoreRanks.h>

#include <cstdint>
#include <vector>

namespace depgraph {

class CutoffFrontier {
public:
    CutoffFrontier(NodeGraph& graph, const NodeStore& store, const StoreRanks& ranks)
        : graph_(graph), store_(store), ranks_(ranks) {}
    CutoffFrontier(const CutoffFrontier&) = delete;
    CutoffFrontier& operator=(const CutoffFrontier&) = delete;

    // The pass `pass` took `origin`, which answered Updated; the graph's
    // depths are exact.
    void start(NodeId origin, std::uint32_t pass);
    // Whether nothing marked the frontier dense yet: every node queued was
    // queued because a parent answered Updated, and every other node is
    // settled (none pending, suppressed or failed).
    bool sparse() const { return active_ && !dense_; }

    // Whether a node is queued; the next one in order, which the caller
    // updates as the walk over the store updates a node (its parents first),
    // or kNoNode for one that left the store since it was queued.
    bool ready() const { return !heap_.empty() || next_ < run_.size(); }
    NodeId take();
    // What the node taken last answered (its own status and its parents').
    void answered(NodeId id, std::int32_t result);
    // Marks and queues every descendant of the origin not taken yet.
    void densify();
    // `id` turned pending while the pass runs.
    void offer(NodeId id);
    // The pass ends (or throws): the nodes queued and still pending go to
    // `pending`, the list the next pass starts from.
    void finish(std::vector<NodeId>& pending);

private:
    struct Entry {
        std::uint32_t depth;
        std::uint32_t rank;  // the store's number while byRank_
        NodeId node;
    };
    Entry entryOf(NodeId id) const {
        return Entry{graph_.depths.of(id), byRank_ ? ranks_.of(id) : 0, id};
    }
    // Goes on by name once the store's numbers no longer describe it.
    void keepOrderKey();
    bool storedHere(NodeId id) const {
        return store_.storedHere(id, ranks_, ranks_.current(store_));
    }
    // Whether `a` comes before `b`.
    bool before(const Entry& a, const Entry& b) const;
    // Queues `id` in the batch that flush() adds to the order.
    void push(NodeId id);
    void flush();
    void queueChildren(NodeId id);

    NodeGraph& graph_;
    const NodeStore& store_;
    const StoreRanks& ranks_;
    bool active_ = false;
    bool dense_ = false;
    bool byRank_ = false;
    NodeId origin_ = kNoNode;
    std::uint32_t pass_ = 0;
    Entry last_{0, 0, kNoNode};
    std::vector<Entry> heap_;
    std::vector<Entry> run_;  // sorted; taken from next_ on
    std::size_t next_ = 0;
    std::vector<Entry> batch_;
    std::vector<NodeId> queued_;
    std::vector<NodeId> stack_;
};

}  // namespace depgraph
