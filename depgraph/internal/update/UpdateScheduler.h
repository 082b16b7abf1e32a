// UpdateScheduler: which node the update pass of an incremental refresh
// works on next.
//
// It holds the pending nodes of the store, in the store's order (by type,
// then name), and hands them out in that order, each once: the order in
// which the walk over the store reaches them. The pass updates each node it
// takes as that walk does (parents first, each at most once in the pass),
// so the host sees the updates the walk over the store would make, in its
// order. A node that turns pending while the pass runs (reported or created
// by a callback) is offered: it is taken in its turn when its place is still
// ahead of the last node taken, as the walk would reach it, and otherwise
// left for the next pass. What the pass reports as worked on, and is still
// pending once the pass ends, is what the pass leaves pending.
//
// Interface: ready() tells whether a node is left to take, take() gives it,
// report() records the node the pass worked on for it, offer() adds a node
// that turned pending, restart() carries on over a new list whose first
// `position` nodes count as taken (a lazy pass settled, LazyPending.h).
//
// PendingWalk is that pass as the lazy pending status sees it: the scheduler
// (null while no such pass runs) and the list it reads, which settling a
// lazy pass replaces in place.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/StoreOrder.h>

#include <cstdint>
#include <queue>
#include <vector>

namespace depgraph {

class UpdateScheduler {
public:
    // `order`: the pending nodes to visit, each once, in the store's order.
    // Offers of another type than `onlyType` are ignored unless `anyType`.
    // `order` and `reported` are the caller's working memory, used by the
    // scheduler for its life: it reads the first and fills the second
    // (cleared first).
    UpdateScheduler(const NodeGraph& graph, const std::vector<NodeId>& order,
                    std::vector<NodeId>& reported, std::uint32_t onlyType, bool anyType)
        : order_(order),
          less_{&graph},
          later_(Later{less_}),
          reported_(reported),
          onlyType_(onlyType),
          anyType_(anyType) {
        reported_.clear();
    }
    UpdateScheduler(const UpdateScheduler&) = delete;
    UpdateScheduler& operator=(const UpdateScheduler&) = delete;

    // Whether a node is left to take.
    bool ready() {
        if (next_ == kNoNode) {
            lastBefore_ = last_;
            lastFromOrderBefore_ = lastFromOrder_;
            next_ = advance();
            nextFromOrder_ = lastFromOrder_;
        }
        return next_ != kNoNode;
    }

    // The next node in order (as recorded: the caller looks up what is
    // stored under its name now); only when ready().
    NodeId take() {
        ready();
        const NodeId taken = next_;
        next_ = kNoNode;
        return taken;
    }

    // The pass worked on `id` for the node last taken.
    void report(NodeId id) { reported_.push_back(id); }

    // The nodes reported, in the order reported.
    const std::vector<NodeId>& reported() const { return reported_; }

    // `id` turned pending: taken in its turn when its place is still ahead.
    void offer(NodeId id, std::uint32_t type) {
        if (!anyType_ && type != onlyType_) {
            return;
        }
        if (next_ != kNoNode) {
            // Found by ready() but not handed out: put back, to be met again
            // in order after the offer.
            if (nextFromOrder_) {
                --position_;
            } else {
                later_.push(next_);
            }
            next_ = kNoNode;
            last_ = lastBefore_;
            lastFromOrder_ = lastFromOrderBefore_;
        }
        if (last_ == kNoNode || less_.compare(id, last_) > 0) {
            later_.push(id);
        }
    }

    // The caller's list was replaced by a longer one, of which the first
    // `position` nodes (at least one) count as taken, the last of them last.
    void restart(std::size_t position) {
        position_ = position;
        last_ = order_[position - 1];
        lastFromOrder_ = true;
        next_ = kNoNode;
    }

private:
    struct Later {
        StoreOrder less;
        bool operator()(NodeId a, NodeId b) const { return less(b, a); }  // min-heap
    };

    NodeId advance() {
        for (;;) {
            NodeId candidate = kNoNode;
            const bool fromOrder =
                position_ < order_.size() &&
                (later_.empty() || less_.compare(order_[position_], later_.top()) <= 0);
            if (fromOrder) {
                candidate = order_[position_++];
                // The list is in strict order: a node from it after one from
                // it is always ahead.
                if (lastFromOrder_) {
                    last_ = candidate;
                    return candidate;
                }
                if (last_ == kNoNode || less_.compare(candidate, last_) > 0) {
                    last_ = candidate;
                    lastFromOrder_ = true;
                    return candidate;
                }
                continue;  // behind a node offered and taken before
            } else if (!later_.empty()) {
                candidate = later_.top();
                later_.pop();
            } else {
                return kNoNode;
            }
            if (last_ != kNoNode && less_.compare(candidate, last_) <= 0) {
                continue;  // met already, or behind the walk
            }
            last_ = candidate;
            lastFromOrder_ = false;
            return candidate;
        }
    }

    const std::vector<NodeId>& order_;
    std::size_t position_ = 0;
    StoreOrder less_;
    std::priority_queue<NodeId, std::vector<NodeId>, Later> later_;
    NodeId last_ = kNoNode;
    bool lastFromOrder_ = false;
    NodeId next_ = kNoNode;  // found by ready(), not taken yet
    bool nextFromOrder_ = false;
    NodeId lastBefore_ = kNoNode;  // last_ and lastFromOrder_ before next_ was found
    bool lastFromOrderBefore_ = false;
    std::vector<NodeId>& reported_;
    std::uint32_t onlyType_;
    bool anyType_;
};

struct PendingWalk {
    UpdateScheduler* scheduler = nullptr;
    std::vector<NodeId> order;
};

}  // namespace depgraph
