// The update pass of an incremental refresh: the walk over the store, but
// over its pending nodes only.
//
// The walk over the store visits every node in type, then name order and
// updates the pending primary ones (parents first); every other node
// answers at once. This pass visits the pending nodes of the core's list in
// the same order and does for each what the walk does, so the host sees
// the same updates in the same order. A node that turns pending while the
// pass runs (reported or created by a callback) is visited when its place in
// the order is still ahead, as the walk over the store would reach it.
#include <depgraph/manager/ManagerCore.h>

#include <depgraph/manager/StoreOrder.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/node/StatusMerge.h>

#include <algorithm>
#include <functional>
#include <queue>

namespace depgraph {

class ManagerCore::PendingWalk {
public:
    PendingWalk(const NodeGraph& graph, std::vector<NodeId> order, std::uint32_t onlyType,
                bool anyType)
        : order_(std::move(order)),
          less_{&graph},
          later_(Later{less_}),
          onlyType_(onlyType),
          anyType_(anyType) {}

    // The next node in order (as recorded; the caller looks up what is
    // stored under its name now), or kNoNode.
    NodeId next() {
        for (;;) {
            NodeId candidate = kNoNode;
            const bool fromOrder =
                position_ < order_.size() &&
                (later_.empty() || less_.compare(order_[position_], later_.top()) <= 0);
            if (fromOrder) {
                candidate = order_[position_++];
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
            return candidate;
        }
    }

    // `id` turned pending: visited when its place is still ahead.
    void offer(NodeId id, std::uint32_t type) {
        if (!anyType_ && type != onlyType_) {
            return;
        }
        if (last_ == kNoNode || less_.compare(id, last_) > 0) {
            later_.push(id);
        }
    }

private:
    struct Later {
        StoreOrder less;
        bool operator()(NodeId a, NodeId b) const { return less(b, a); }  // min-heap
    };

    std::vector<NodeId> order_;
    std::size_t position_ = 0;
    StoreOrder less_;
    std::priority_queue<NodeId, std::vector<NodeId>, Later> later_;
    NodeId last_ = kNoNode;
    std::uint32_t onlyType_;
    bool anyType_;
};

void ManagerCore::offerToWalk(NodeId id) {
    pendingWalk_->offer(id, (*graph_)[id].type());
}

UpdateStatus ManagerCore::updatePendingNodes(const TypeNodes* onlyType) {
    NodeGraph& graph = *graph_;
    IncrementalState& state = incrementalState_;
    const PassScope pass(graph, graph.updatePass);
    scratch_.forecast.stopUpdates();

    // The pending nodes stored here, each once, in order.
    std::vector<NodeId> order;
    order.swap(state.pending);
    const auto notPending = [&](NodeId id) { return !storedHere(id) || !graph[id].isPending(); };
    order.erase(std::remove_if(order.begin(), order.end(), notPending), order.end());
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    // What the pass does not visit stays listed.
    for (const NodeId id : order) {
        if (onlyType != nullptr && graph[id].type() != onlyType->type()) {
            state.pending.push_back(id);
        }
    }
    if (onlyType != nullptr) {
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](NodeId id) { return graph[id].type() != onlyType->type(); }),
                    order.end());
    }
    std::sort(order.begin(), order.end(), StoreOrder{&graph});
    std::vector<NodeId> visited;
    visited.reserve(order.size());

    PendingWalk walk(graph, std::move(order), onlyType != nullptr ? onlyType->type() : 0,
                     onlyType == nullptr);
    struct Offering {
        Offering(ManagerCore& core, PendingWalk& walk) : core(core) { core.pendingWalk_ = &walk; }
        ~Offering() { core.pendingWalk_ = nullptr; }
        ManagerCore& core;
    } offering(*this, walk);

    UpdateStatus status;
    for (NodeId entry = walk.next(); entry != kNoNode; entry = walk.next()) {
        const DependencyNode& recorded = graph[entry];
        const TypeNodes* names = typeNodes(recorded.type());
        const NodeId id = names == nullptr ? kNoNode : names->find(recorded.name());
        if (id == kNoNode) {
            continue;
        }
        visited.push_back(id);
        mergeInto(status, updateFromWalk(id, pass.id()));
    }
    for (const NodeId id : visited) {
        if (graph[id].isPending()) {
            state.pending.push_back(id);
        }
    }
    return status;
}

}  // namespace depgraph
