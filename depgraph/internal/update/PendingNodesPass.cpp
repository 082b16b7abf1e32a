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
#include <depgraph/internal/update/UpdatePass.h>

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

void UpdatePass::offerToWalk(NodeId id) {
    if (lazy_.inFrontier()) {
        lazy_.frontier().offer(id);
    } else if (walk_.scheduler != nullptr) {
        walk_.scheduler->offer(id, graph_[id].type());
    }
}

UpdateStatus UpdatePass::updatePendingNodes(const TypeNodes* onlyType) {
    NodeGraph& graph = graph_;
    std::vector<NodeId>& pendingList = link_.pendingList();
    const PassScope pass(graph, graph.updatePass);
    memory_.forecast.stopUpdates();

    // The pending nodes stored here, each once, in order; what the pass does
    // not visit stays listed.
    std::vector<NodeId>& listed = listed_;
    listed.clear();
    listed.swap(pendingList);
    const std::size_t used = listed.size();
    std::vector<NodeId>& order = walk_.order;
    order.clear();
    const bool ranked = rankStore(listed.size());
    if (ranked) {
        // By the store's numbers: no name is read.
        order.swap(listed);
        order.erase(std::remove_if(order.begin(), order.end(),
                                   [&](NodeId id) {
                                       return ranks_.of(id) == StoreRanks::kNone ||
                                              !graph[id].isPending();
                                   }),
                    order.end());
        ranks_.order(order);
        if (onlyType != nullptr) {
            const auto otherType = [&](NodeId id) { return graph[id].type() != onlyType->type(); };
            for (const NodeId id : order) {
                if (otherType(id)) {
                    pendingList.push_back(id);
                }
            }
            order.erase(std::remove_if(order.begin(), order.end(), otherType), order.end());
        }
    } else {
        const auto notPending = [&](NodeId id) {
            return !store_.storedHere(id) || !graph[id].isPending();
        };
        order.swap(listed);
        order.erase(std::remove_if(order.begin(), order.end(), notPending), order.end());
        std::sort(order.begin(), order.end());
        order.erase(std::unique(order.begin(), order.end()), order.end());
        for (const NodeId id : order) {
            if (onlyType != nullptr && graph[id].type() != onlyType->type()) {
                pendingList.push_back(id);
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

    if (threads_ > 1) {
        return parallelPendingPass(ranked, used);
    }
    UpdateScheduler scheduler(graph, order, reported_,
                              onlyType != nullptr ? onlyType->type() : 0, onlyType == nullptr);
    struct Offering {
        Offering(PendingWalk& walk, UpdateScheduler& scheduler) : walk(walk) {
            walk.scheduler = &scheduler;
        }
        ~Offering() { walk.scheduler = nullptr; }
        PendingWalk& walk;
    } offering(walk_, scheduler);

    UpdateStatus status;
    try {
        while (scheduler.ready()) {
            const NodeId id = storedFor(scheduler.take(), ranked);
            if (id == kNoNode) {
                continue;
            }
            scheduler.report(id);
            const UpdateStatus answer = updateFromWalk(id, pass.id());
            mergeInto(status, answer);
            if (lazy_.active()) {
                // The lazy pass took its one node (LazyPendingPass.cpp).
                mergeInto(status, afterLazyTake(answer, pass.id()));
            }
        }
    } catch (...) {
        // What is left pending is what the marked pass leaves (the lazy pass
        // settled, whichever manager's it is).
        if (LazyPendingPass* owner = graph.lazyPendingOwner) {
            owner->settleLazyPending();
        }
        lazy_.endLazyPending();
        throw;
    }
    for (const NodeId id : scheduler.reported()) {
        if (graph[id].isPending()) {
            pendingList.push_back(id);
        }
    }
    // Working memory far larger than this pass needed (left by a pass over
    // most of the store) is given back.
    releaseIfOversized(listed, used);
    releaseIfOversized(order, used);
    releaseIfOversized(reported_, used);
    return status;
}

NodeId UpdatePass::storedFor(NodeId entry, bool ranked) const {
    if (ranked && ranks_.of(entry) != StoreRanks::kNone && ranks_.current(store_)) {
        return entry;  // the store is as numbered: the entry is stored here
    }
    const DependencyNode& recorded = graph_[entry];
    const TypeNodes* names = store_.typeNodes(recorded.type());
    return names == nullptr ? kNoNode : names->find(recorded.name());
}

UpdateStatus UpdatePass::parallelPendingPass(bool ranked, std::size_t used) {
    // The nodes the walk over the store would take, as stored now.
    std::vector<NodeId>& roots = reported_;
    roots.clear();
    for (const NodeId entry : walk_.order) {
        const NodeId id = storedFor(entry, ranked);
        if (id != kNoNode) {
            roots.push_back(id);
        }
    }
    // What the pass leaves pending is listed again, also when it throws.
    const auto keepPending = [&] {
        for (const NodeId id : roots) {
            if (graph_[id].isPending()) {
                link_.pendingList().push_back(id);
            }
        }
    };
    UpdateStatus status;
    try {
        status = parallelPass(roots, true);
    } catch (...) {
        keepPending();
        throw;
    }
    keepPending();
    releaseIfOversized(listed_, used);
    releaseIfOversized(walk_.order, used);
    releaseIfOversized(reported_, used);
    return status;
}

UpdateStatus UpdatePass::afterLazyTake(const UpdateStatus& answer, std::uint32_t pass) {
    UpdateStatus status;
    const NodeId first = lazy_.afterLazyTake(answer);
    if (first != kNoNode) {
        walk_.scheduler->report(first);
        status = resumeFromWalk(first, pass);
    } else if (lazy_.inFrontier()) {
        CutoffFrontier& frontier = lazy_.frontier();
        while (frontier.ready()) {
            const bool queuedByParent = frontier.sparse();
            const NodeId id = frontier.take();
            if (id != kNoNode) {
                const UpdateStatus own = updateFromFrontier(id, queuedByParent, pass);
                frontier.answered(id, own.result);
                mergeInto(status, own);
            }
        }
        lazy_.endLazyPending();
    }
    lazy_.forgetWay();
    return status;
}

UpdateStatus UpdatePass::updateFromFrontier(NodeId id, bool queuedByParent, std::uint32_t pass) {
    if (!queuedByParent || logRecordActive(kLogLevel)) {
        return updateFromWalk(id, pass);  // the long way writes its records
    }
    UpdateStatus answer;
    if (graph_[id].startUpdate(true, pass, answer.result) ==
        DependencyNode::UpdateStart::NeedsParents) {
        memory_.forecast.updating(graph_);
        answer = finishOwnUpdate(id, 0, false, pass);
    }
    return answer;
}

bool UpdatePass::rankStore(std::size_t wanted) {
    if (ranks_.current(store_)) {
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
    ranks_.take(store_);
    return true;
}

}  // namespace depgraph
