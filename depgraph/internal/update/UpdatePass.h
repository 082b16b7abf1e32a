// UpdatePass: a manager's update passes, over its store, one of its types,
// a list of nodes, or (during an incremental refresh) its pending nodes
// alone; each node after its parents (UpdatePass.cpp, PendingNodesPass.cpp).
//
// It holds the state the passes work on: the nodes, the store and its
// numbers, the working memory the manager's passes share, the incremental
// pass in progress, and the lazy pending status that pass may run with; it
// reaches parent lists and lookups through the RefreshLink. What it keeps of
// its own: the lists of the pass over the pending nodes and how many nodes
// the passes wanted in order since the store was last numbered.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/core/PassMemory.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/store/TypeNodes.h>
#include <depgraph/internal/update/LazyPendingPass.h>
#include <depgraph/internal/update/RefreshLink.h>
#include <depgraph/internal/update/UpdatePool.h>
#include <depgraph/internal/update/UpdateScheduler.h>
#include <depgraph/node/UpdateStatus.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace depgraph {

// Runs the update passes of one manager.
class UpdatePass {
public:
    UpdatePass(NodeGraph& graph, NodeStore& store, StoreRanks& ranks, PassMemory& memory,
               PendingWalk& walk, LazyPendingPass& lazy, RefreshLink link)
        : graph_(graph),
          store_(store),
          ranks_(ranks),
          memory_(memory),
          walk_(walk),
          lazy_(lazy),
          link_(link) {}
    UpdatePass(const UpdatePass&) = delete;
    UpdatePass& operator=(const UpdatePass&) = delete;

    // The pass over every node, over the nodes of `type`, and over the nodes
    // `infos` name (found or created now). During an incremental refresh the
    // first two visit the pending nodes alone.
    UpdateStatus updateNodes();
    UpdateStatus updateNodes(const std::string& type);
    UpdateStatus updateNodes(const std::vector<NodeInfo>& infos);
    // Tells the incremental update pass in progress, if one runs, that `id`
    // turned pending.
    void offerToWalk(NodeId id);
    // How many threads run the update() calls: 0 and 1 the calling thread
    // alone, more a pool of that many that the pass owns (UpdatePool).
    void setThreads(unsigned threads);
    unsigned threads() const { return threads_; }

private:
    using Frame = PassFrame;

    UpdateStatus updateNodes(TypeNodes& nodes);
    // The pass over a list of nodes, parents first; takes the list as its
    // working stack. `Resuming`: the walk resumes the way a settled lazy
    // pass recorded (LazyPending), the list being `resumeFrom`'s parents.
    template <bool Resuming = false>
    UpdateStatus updatePass(std::vector<NodeId>& pending, NodeId resumeFrom = kNoNode);
    // The last steps of `id`'s update, its parents being parents[begin, end)
    // and their combined result `parentsResult`: the cutoff decision, the
    // node's own update, and its status kept when that ran.
    UpdateStatus finishUpdate(NodeId id, std::int32_t parentsResult,
                              const std::vector<NodeId>& parents, std::size_t begin,
                              std::size_t end, std::uint32_t pass);
    // The same once the cutoff decided (`cutOff`).
    UpdateStatus finishOwnUpdate(NodeId id, std::int32_t parentsResult, bool cutOff,
                                 std::uint32_t pass);
    // One node's update taken from the frontier below a changed node
    // (CutoffFrontier): `queuedByParent`, queued because a parent answered
    // Updated while every other node is settled, needs no look at its
    // parents: none is pending, and the cutoff cannot skip it.
    UpdateStatus updateFromFrontier(NodeId id, bool queuedByParent, std::uint32_t pass);
    // What follows an own update stamped `stamp` that answered `own`.
    void afterOwnUpdate(NodeId id, const UpdateStatus& own, std::uint32_t stamp);
    // The pass over `roots` in order with the update() calls on the pool
    // (ParallelUpdatePass.cpp): `primaryOnly` as the walk over the store
    // takes its nodes, else as the pass over a list.
    UpdateStatus parallelPass(const std::vector<NodeId>& roots, bool primaryOnly);
    // Whether `node` had an own update and no parent answered Updated since.
    bool parentsUnchangedSince(const DependencyNode& node, const std::vector<NodeId>& parents,
                               std::size_t begin, std::size_t end) const;
    // One node's update, as the walk over the store does it: primary nodes
    // only, parents through a pass of their own.
    UpdateStatus updateFromWalk(NodeId id, std::uint32_t pass);
    // The same for the node a settled lazy pass took first, along the way it
    // recorded (LazyPending).
    UpdateStatus resumeFromWalk(NodeId id, std::uint32_t pass);
    // The update pass over the pending nodes of the incremental refresh's
    // list (of `onlyType`, when given), in type then name order.
    UpdateStatus updatePendingNodes(const TypeNodes* onlyType);
    // updatePendingNodes with the update() calls on the pool, over the list
    // it put in order (walk_.order; `ranked` as it found the store).
    UpdateStatus parallelPendingPass(bool ranked, std::size_t used);
    // The node stored now under the name of the pending list's `entry`, or
    // kNoNode; `ranked` as the pass found the store.
    NodeId storedFor(NodeId entry, bool ranked) const;
    // After the update of the node a lazy pass took: resumes a settled walk.
    UpdateStatus afterLazyTake(const UpdateStatus& answer, std::uint32_t pass);
    // Whether ranks_ describe the store, numbering it first when the passes
    // since the last numbering, this one wanting `wanted` nodes in order,
    // make that worth a walk over the store.
    bool rankStore(std::size_t wanted);

    NodeGraph& graph_;
    NodeStore& store_;
    StoreRanks& ranks_;
    PassMemory& memory_;
    PendingWalk& walk_;
    LazyPendingPass& lazy_;
    RefreshLink link_;
    // The pass over the pending nodes: the list as it found it, and the
    // nodes it worked on.
    std::vector<NodeId> listed_;
    std::vector<NodeId> reported_;
    // The nodes the passes wanted in order since the numbers were last
    // taken.
    std::size_t rankDebt_ = 0;
    // The update threads: how many, and the pool once a pass used it.
    unsigned threads_ = 1;
    std::unique_ptr<UpdatePool> pool_;
    std::vector<std::uint32_t> planIndex_;  // the parallel pass's, by node id
};

}  // namespace depgraph
