// ManagerCore: the driver behind a DependencyManager.
//
// DependencyManager is a thin public shell over this class, so that the
// library's internals stay out of the public header. The core owns the
// parts that each do one job and runs them in order:
//   - Registrations: what the host registered (sources, reporters,
//     handlers, pruners, listeners, the event logger);
//   - NodeStore: which names this manager holds, per type, over the node
//     records of a NodeGraph that it shares with its copies;
//   - RefreshModes: incremental or full refresh, with or without the change
//     cutoff;
//   - NodeChanges: records what the host reports and what the lookups
//     create, replace or remove, for the next refresh;
//   - NodeLookup: finds and creates the node for a NodeInfo in the store;
//   - ParentLists: resolves parent lists to nodes and serves them;
//   - ChangeLog: what the incremental refresh must know between refreshes,
//     with its knowledge state;
//   - CycleErrors: the full cycle check over the entry order and the
//     errors a cycle throws;
//   - Expansion: grows the graph from the parent lists, over the whole store
//     or from what changed, with the incremental cycle check
//     (ChangedCycleSearch);
//   - PendingStatus: works out or spreads the pending status;
//   - UpdatePass: the update passes, and LazyPendingPass: the lazy pending
//     status they may run with (update/); they reach the refresh side
//     through a RefreshLink;
//   - NodeQueries over a StoreView: everything a host reads (query/).
//
// A refresh (RefreshCycle.cpp) asks the change reporters, then expands and
// prunes until nothing is pruned, then works out the pending statuses; the
// ...AndUpdateNodes forms follow it with an update pass.
//
// Parent lists are resolved to nodes once per expansion (ParentLists):
// the pending and update passes take the nodes from there while nothing
// left a store since, and look a parent up by name again wherever that
// could give another answer (a parent without an object, which every
// lookup replaces, or any removal or replacement since).
//
// In incremental mode (IncrementalRefresh.cpp) a refresh asks only the
// nodes reported or created since the last one and the children of removed
// nodes, finds them through the graph's child links, and keeps a list of
// the pending nodes, so that its cost follows the change rather than the
// size of the graph. What it must know between refreshes is its ChangeLog.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/core/PassMemory.h>
#include <depgraph/internal/core/Registrations.h>
#include <depgraph/internal/query/NodeQueries.h>
#include <depgraph/internal/query/StoreView.h>
#include <depgraph/internal/store/IdentityGroup.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/NodeLookup.h>
#include <depgraph/internal/update/LazyPendingPass.h>
#include <depgraph/internal/update/RefreshLink.h>
#include <depgraph/internal/update/SettlePending.h>
#include <depgraph/internal/update/UpdatePass.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/store/TypeNodes.h>
#include <depgraph/internal/refresh/ChangeLog.h>
#include <depgraph/internal/refresh/CycleErrors.h>
#include <depgraph/internal/refresh/NodeChanges.h>
#include <depgraph/internal/refresh/ParentLists.h>
#include <depgraph/internal/refresh/Expansion.h>
#include <depgraph/internal/refresh/PendingStatus.h>
#include <depgraph/internal/refresh/RefreshModes.h>
#include <depgraph/internal/refresh/RefreshState.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IUpdateListener;
class IUpdateableObjectSource;

namespace depgraph {

// Runs one manager's refreshes and update passes over its store, and hands
// out its registrations and its queries.
class ManagerCore final {
public:
    ManagerCore();
    // Shares the nodes and the graph (with its entry order) with `other`;
    // every container is a copy of its own.
    ManagerCore(const ManagerCore& other);
    ManagerCore& operator=(const ManagerCore&) = delete;
    ~ManagerCore();

    // A fresh core for a manager whose state moved away: empty, but keeping
    // its event logger.
    static std::unique_ptr<ManagerCore> afterMove(const ManagerCore& movedFrom);

    // True while a public operation of this core is running.
    bool busy() const { return activeOperations_ > 0; }

    // --- Registrations. Those that touch no node go to registrations()
    // directly; these two also make the type known to the store or schedule
    // the type's listeners on its nodes. An undo removes the latest
    // registration made with the same arguments and returns whether there
    // was one (the shell refuses undos while busy).
    Registrations& registrations() { return registrations_; }
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source);
    void registerUpdateListener(const std::string& type, IUpdateListener& listener);
    bool unregisterUpdateListener(const std::string& type, IUpdateListener& listener);

    // --- Refresh and update cycle.
    void refreshDependencies();
    void refreshDependenciesAndUpdateNodes();
    void refreshDependenciesAndUpdateNodes(const std::string& type);
    void refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& nodes);

    // --- Refresh modes (RefreshModes; copied with the core).
    RefreshModes& modes() { return modes_; }
    // --- The update passes (their threads).
    UpdatePass& updates() { return updates_; }

    // --- Change notification.
    void notify(int event, const NodeInfo& node);

    // --- Queries. queriesReadingPending() is for those that read pending
    // status (getPending, writeDot): it brings that status up to date first.
    NodeQueries queries() const {
        return NodeQueries(StoreView(store_, *graph_, *identityGroup_));
    }
    NodeQueries queriesReadingPending() const {
        settlePending(*graph_);
        return queries();
    }

    // --- Suppression (Suppression.cpp): holding single nodes back.
    void suppress(const NodeInfo& node);
    void unsuppress(const NodeInfo& node);

    // --- Node lookup (NodeLookup), open to the library's tests.
    DependencyNode* node(const NodeInfo& info) { return &(*graph_)[nodeLookup_.lookup(info)]; }
    DependencyNode* getExistingNode(const std::string& type, const std::string& name) {
        return nodeLookup_.getExistingNode(type, name);
    }
    std::vector<DependencyNode*> nodeInfoToVector(const std::vector<NodeInfo>& infos);
    const std::shared_ptr<NodeGraph>& graph() const { return graph_; }

private:
    friend class OperationScope;
    friend class RefreshScope;
    friend class RefreshOutcome;
    friend class RefreshLink;

    // Refresh and update cycle (RefreshCycle.cpp): each form runs refresh()
    // inside a RefreshScope and a RefreshOutcome.
    void refresh();
    // `overAll`: the pass is over every node.
    template <typename UpdatePass>
    void refreshThenUpdate(UpdatePass&& updatePass, bool overAll = false);
    // The full refresh: expansion and pruning until nothing is pruned, then
    // every pending status.
    void updatePendingStatusesAndExpandGraph();
    // The incremental refresh: the same from what the change log holds.
    void refreshIncrementally();
    // The end of a refresh: what its outcome means for the next one.
    void finishRefresh(bool incremental, bool succeeded);

    // Pruning (Pruning.cpp): calls the pruners, with pruning_ set while
    // they run; true when one said it removed something.
    bool pruneNodes();

    // Declared first: destroyed last, after everything that refers to nodes.
    std::shared_ptr<NodeGraph> graph_;
    Registrations registrations_;
    NodeStore store_;
    // The store's part in naming nodes for the group.
    std::shared_ptr<NodeNamer> namer_;
    // Every manager sharing graph_ is a member; the listings over the entry
    // order name nodes through it.
    std::shared_ptr<IdentityGroup> identityGroup_;
    // This manager's pruners are running (not copied: never true of a new
    // copy).
    bool pruning_ = false;

    // What the incremental refresh knows between refreshes (ChangeLog.h).
    ChangeLog changeLog_;
    // The store's nodes numbered in its order, for the incremental passes;
    // not copied.
    StoreRanks storeRanks_;
    std::uint64_t serial_;  // this core's own number, never reused
    int activeOperations_ = 0;

    // Working memory of the passes (PassMemory.h).
    PassMemory scratch_;

    // Some stored node may be suppressed, not primary, without an object or
    // with a list kept unresolved: no lazy pass until a store walk finds
    // none.
    bool lazyBarred_ = true;
    RefreshModes modes_{lazyBarred_};

    // The parts over the state above; declared after it, as they refer to
    // it. refreshState_ and nodeChanges_ only refer to the parts declared
    // after them until a change reaches nodeChanges_.
    RefreshState refreshState_{*graph_,     store_,       *identityGroup_, parentLists_,
                               changeLog_,  cycleErrors_, scratch_};
    NodeChanges nodeChanges_{refreshState_, registrations_, updates_};
    NodeLookup nodeLookup_;
    ParentLists parentLists_;
    CycleErrors cycleErrors_;

    // The update side: the incremental update pass in progress, the lazy
    // pending status and the passes; none is copied.
    PendingWalk pendingWalk_;
    LazyPendingPass lazy_{*graph_, store_, storeRanks_, pendingWalk_, lazyBarred_,
                          RefreshLink(*this)};
    UpdatePass updates_{*graph_, store_, storeRanks_, scratch_, pendingWalk_, lazy_,
                        RefreshLink(*this)};

    // The refresh side's passes over the parts above.
    Expansion expansion_{refreshState_};
    PendingStatus pending_{refreshState_, registrations_, storeRanks_, lazy_};
};

// Marks a public operation of `core` for its duration: points the graph at
// the core and keeps the nodes the operation retires alive until the
// outermost operation ends.
class OperationScope {
public:
    explicit OperationScope(ManagerCore& core);
    ~OperationScope();
    OperationScope(const OperationScope&) = delete;
    OperationScope& operator=(const OperationScope&) = delete;

private:
    ManagerCore& core_;
    ManagerCore* previous_;
};

}  // namespace depgraph
