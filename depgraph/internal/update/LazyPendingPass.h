// LazyPendingPass: the lazy pending status of a manager's update pass (see
// LazyPending.h for its invariant, LazyPendingPass.cpp for when it holds).
//
// It decides whether a refresh may leave the pending status below one node
// unmarked, marks it when anything could see the difference (settling), and
// guides the walk the update pass resumes after settling along the way the
// marked walk went; once that node answered Updated unsettled, it holds the
// frontier the pass goes on over (CutoffFrontier). It keeps what it must know between refreshes: the nodes
// not pending below a changed parent (which bar a lazy pass), and it reads
// the manager's flag for stored nodes that bar one.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/update/CutoffFrontier.h>
#include <depgraph/internal/update/LazyPending.h>
#include <depgraph/internal/update/RefreshLink.h>
#include <depgraph/internal/update/UpdateScheduler.h>

#include <cstddef>
#include <vector>

namespace depgraph {

// Leaves pending status unmarked below one changed node while nothing can
// tell, and marks it, and resumes the walk, once something could.
class LazyPendingPass {
public:
    // `barred`: some stored node may be suppressed, not primary, without an
    // object or with a list kept unresolved (the manager sets it; a store
    // walk, rescanLazyBars(), clears it when it finds none).
    LazyPendingPass(NodeGraph& graph, const NodeStore& store, const StoreRanks& ranks,
                    PendingWalk& walk, bool& barred, RefreshLink link)
        : graph_(graph),
          store_(store),
          ranks_(ranks),
          walk_(walk),
          barred_(barred),
          link_(link),
          frontier_(graph, store, ranks) {}
    LazyPendingPass(const LazyPendingPass&) = delete;
    LazyPendingPass& operator=(const LazyPendingPass&) = delete;

    // The refresh running goes on to a pass over every node.
    void setPassOverAll(bool on) { state_.passOverAll = on; }
    // Off while the update pass runs update() calls on threads of its own:
    // its plan needs the pending nodes marked.
    void allowLazyPending(bool on) { allowed_ = on; }
    // Whether the pass in progress is lazy or settled and not yet resumed.
    bool active() const { return state_.phase != LazyPending::Phase::Off; }

    // Whether the nodes asked leave one pending node whose descendants may
    // stay unmarked; if so, the pass starts lazy from it.
    bool deferPending(const std::vector<NodeId>& asked);
    // Marks what a lazy pass left unmarked, and puts the walk where the
    // marked walk would stand. Every reader of pending status and every
    // change of the nodes during the pass has it called first (through the
    // graph's lazyPendingOwner).
    void settleLazyPending();
    void endLazyPending();
    // After the update of the node the pass took (`answer`): ends the lazy
    // phase; returns the node the settled walk resumes from, or kNoNode.
    // When that node answered Updated and nothing settled the pass, the pass
    // goes on over the frontier below it instead (inFrontier()).
    NodeId afterLazyTake(const UpdateStatus& answer);
    bool inFrontier() const { return state_.phase == LazyPending::Phase::Frontier; }
    CutoffFrontier& frontier() { return frontier_; }
    // Once the resumed walk is done: forgets its way.
    void forgetWay();
    // On the walk resumed after settling, for `id` standing `depth` frames
    // deep (the first node's 0): appends its list as the walk fetched it and
    // returns true when it is on the recorded way.
    bool appendWay(std::size_t depth, NodeId id, std::vector<NodeId>& out) const;
    // What the resumed walk does with `node`, the `position`-th of the list
    // of `at`, `depth` frames deep: Skip it (visited before the walk went on
    // from `at`), take the Origin's answer (`answer`: where the marked walk
    // updated it), Enter it without looking again (the way went on there),
    // or Visit it as any walk does.
    enum class ResumeStep { Visit, Skip, Origin, Enter };
    ResumeStep resumeStep(std::size_t depth, NodeId at, std::size_t position, NodeId node,
                          UpdateStatus& answer);
    // `id` answered Updated: children not pending have a parent changed since
    // their own last update.
    void recordChanged(NodeId id);
    // A store walk found out whether any node bars a lazy pass.
    void rescanLazyBars();

private:
    // Drops from the record of such children those no longer so; whether any
    // is left, the nodes `asked` considered too.
    bool anyChangedBelow(const std::vector<NodeId>& asked);

    NodeGraph& graph_;
    const NodeStore& store_;
    const StoreRanks& ranks_;
    PendingWalk& walk_;
    bool& barred_;
    RefreshLink link_;
    LazyPending state_;
    bool allowed_ = true;
    CutoffFrontier frontier_;
    // Nodes not pending whose parent answered Updated after their own last
    // update (and entries no longer so): a lazy pass would miss them.
    std::vector<NodeId> changedAbove_;
};

}  // namespace depgraph
