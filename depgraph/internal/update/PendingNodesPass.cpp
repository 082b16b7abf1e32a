// The update pass of an incremental refresh: the walk over the store, but
// over its pending nodes only.
//
// The walk over the store visits every node in type, then name order and
// updates the pending primary ones (parents first); every other node
// answers at once. This pass visits the pending nodes of the core's list in
// the same order and does for each what the walk does, so the host sees
// the same updates in the same order. A node that turns pending while the
// pass runs (reported or created by a callback) is visited when its place in
// the order is still ahead, as the walk over the store would reach it. The
// UpdateScheduler keeps that order and hands the nodes out.
//
// The list is put in order by the store's numbers (StoreRanks) where they
// describe the store, and the nodes taken need no lookup by name while no
// name was added, replaced or removed since; otherwise by name, as the
// records read. Numbering walks the store, so it is done once the passes
// since the last numbering wanted a tenth of the store in order; between
// changes of the store's names the numbers serve every pass.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/internal/store/StoreOrder.h>
#include <depgraph/internal/update/UpdateScheduler.h>

#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/update/StatusMerge.h>

#include <algorithm>
#include <functional>
#include <queue>

namespace depgraph {

namespace {

template <typename T>
void releaseIfOversized(std::vector<T>& memory, std::size_t used) {
    if (memory.capacity() > 4096 && memory.capacity() / 8 > used) {
        std::vector<T>().swap(memory);
    }
}

}  // namespace

void ManagerCore::offerToWalk(NodeId id) {
    scheduler_->offer(id, (*graph_)[id].type());
}

UpdateStatus ManagerCore::updatePendingNodes(const TypeNodes* onlyType) {
    NodeGraph& graph = *graph_;
    ChangeLog& state = changeLog_;
    const PassScope pass(graph, graph.updatePass);
    scratch_.forecast.stopUpdates();

    // The pending nodes stored here, each once, in order; what the pass does
    // not visit stays listed.
    std::vector<NodeId>& listed = scratch_.listed;
    listed.clear();
    listed.swap(state.pending());
    const std::size_t used = listed.size();
    std::vector<NodeId>& order = scratch_.order;
    order.clear();
    const bool ranked = rankStore(listed.size());
    if (ranked) {
        // By the store's numbers: no name is read.
        const StoreRanks& ranks = storeRanks_;
        order.swap(listed);
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](NodeId id) {
                                       return ranks.of(id) == StoreRanks::kNone ||
                                              !graph[id].isPending();
                                   }),
                    order.end());
        std::sort(order.begin(), order.end(),
                  [&](NodeId a, NodeId b) { return ranks.of(a) < ranks.of(b); });
        order.erase(std::unique(order.begin(), order.end()), order.end());
        if (onlyType != nullptr) {
            const auto otherType = [&](NodeId id) { return graph[id].type() != onlyType->type(); };
            for (const NodeId id : order) {
                if (otherType(id)) {
                    state.pending().push_back(id);
                }
            }
            order.erase(std::remove_if(order.begin(), order.end(), otherType), order.end());
        }
    } else {
        const auto notPending = [&](NodeId id) {
            return !storedHere(id) || !graph[id].isPending();
        };
        order.swap(listed);
        order.erase(std::remove_if(order.begin(), order.end(), notPending), order.end());
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (const NodeId id : order) {
            if (onlyType != nullptr && graph[id].type() != onlyType->type()) {
                state.pending().push_back(id);
            }
        }
        if (onlyType != nullptr) {
            order.erase(std::remove_if(order.begin(), order.end(),
                                       [&](NodeId id) {
                                           return graph[id].type() != onlyType->type();
                                       }),
                        order.end());
        }
        std::sort(order.begin(), order.end(), StoreOrder{&graph});
    }

    UpdateScheduler scheduler(graph, order, scratch_.reported,
                              onlyType != nullptr ? onlyType->type() : 0, onlyType == nullptr);
    struct Offering {
        Offering(ManagerCore& core, UpdateScheduler& scheduler) : core(core) {
            core.scheduler_ = &scheduler;
        }
        ~Offering() { core.scheduler_ = nullptr; }
        ManagerCore& core;
    } offering(*this, scheduler);

    UpdateStatus status;
    try {
        while (scheduler.ready()) {
            const NodeId entry = scheduler.take();
            NodeId id = kNoNode;
            if (ranked && storeRanks_.of(entry) != StoreRanks::kNone &&
                storeRanks_.current(store_)) {
                id = entry;  // the store is as numbered: the entry is stored here
            } else {
                const DependencyNode& recorded = graph[entry];
                const TypeNodes* names = typeNodes(recorded.type());
                id = names == nullptr ? kNoNode : names->find(recorded.name());
            }
            if (id == kNoNode) {
                continue;
            }
            scheduler.report(id);
            const UpdateStatus answer = updateFromWalk(id, pass.id());
            mergeInto(status, answer);
            if (lazy_.phase != LazyPending::Phase::Off) {
                // The lazy pass took its one node (LazyPendingPass.cpp).
                mergeInto(status, afterLazyTake(answer, pass.id()));
            }
        }
    } catch (...) {
        // What is left pending is what the marked pass leaves.
        settlePending();
        endLazyPending();
        throw;
    }
    for (const NodeId id : scheduler.reported()) {
        if (graph[id].isPending()) {
            state.pending().push_back(id);
        }
    }
    // Working memory far larger than this pass needed (left by a pass over
    // most of the store) is given back.
    releaseIfOversized(listed, used);
    releaseIfOversized(order, used);
    releaseIfOversized(scratch_.reported, used);
    return status;
}

bool ManagerCore::rankStore(std::size_t wanted) {
    if (storeRanks_.current(store_)) {
        return true;
    }
    // Numbering walks the whole store: worth it once the passes since the
    // last numbering would have sorted about a tenth of it by name.
    std::size_t stored = 0;
    for (const auto& entry : store_) {
        stored += entry.second.size();
    }
    rankDebt_ += wanted;
    if (rankDebt_ * 10 < stored) {
        return false;
    }
    rankDebt_ = 0;
    storeRanks_.take(store_);
    return true;
}

}  // namespace depgraph
