// The refresh: change discovery, graph expansion and pruning until nothing
// is pruned, pending statuses, in full or incrementally; then, for the
// ...AndUpdateNodes forms, an update pass.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/contracts/LogRecord.h>

#include <stdexcept>

namespace depgraph {

// Marks the refresh in progress on the shared graph. A refresh cannot start inside
// another one of the same nodes: the passes of the outer one would lose
// their bookkeeping.
class RefreshScope {
public:
    explicit RefreshScope(ManagerCore& core) : link_(*core.graph_) {
        if (link_.refreshing) {
            throw std::logic_error(
                "DependencyManager: a refresh cannot start while another refresh of the same "
                "nodes is running");
        }
        link_.refreshing = true;
    }
    ~RefreshScope() { link_.refreshing = false; }
    RefreshScope(const RefreshScope&) = delete;
    RefreshScope& operator=(const RefreshScope&) = delete;

private:
    NodeGraph& link_;
};

// Decides, for the refresh it frames, whether it runs incrementally, and
// tells the core how it ended.
class RefreshOutcome {
public:
    explicit RefreshOutcome(ManagerCore& core)
        : core_(core),
          incremental_(core.changeLog_.beginRefresh(core.modes_.incrementalRefresh())) {}
    ~RefreshOutcome() { core_.finishRefresh(incremental_, succeeded_); }
    RefreshOutcome(const RefreshOutcome&) = delete;
    RefreshOutcome& operator=(const RefreshOutcome&) = delete;

    void succeeded() { succeeded_ = true; }

private:
    ManagerCore& core_;
    bool incremental_;
    bool succeeded_ = false;
};

void ManagerCore::refreshDependencies() {
    const OperationScope operation(*this);
    const RefreshScope refreshing(*this);
    RefreshOutcome outcome(*this);
    refresh();
    outcome.succeeded();
}

// The frame shared by the three ...AndUpdateNodes forms: a refresh, then the
// form's update pass, inside one operation and one update pass id.
template <typename UpdatePass>
void ManagerCore::refreshThenUpdate(UpdatePass&& updatePass, bool overAll) {
    const OperationScope operation(*this);
    const RefreshScope refreshing(*this);
    RefreshOutcome outcome(*this);
    lazy_.setPassOverAll(overAll);
    writeLogRecord(kLogLevel, "Entering DM in DependencyManager::refreshDependenciesAndUpdateNodes",
                   " First update dependencies");
    refresh();
    writeLogRecord(kLogLevel, "In DependencyManager::refreshDependenciesAndUpdateNodes",
                   " Now update nodes");
    {
        const PassScope pass(*graph_, graph_->updatePass);
        // The pass's status is dropped: hosts read the outcome from the queries.
        updatePass();
    }
    outcome.succeeded();
}

void ManagerCore::refreshDependenciesAndUpdateNodes() {
    refreshThenUpdate([this] { updates_.updateNodes(); }, true);
}

void ManagerCore::refreshDependenciesAndUpdateNodes(const std::string& type) {
    refreshThenUpdate([&] { updates_.updateNodes(type); });
}

void ManagerCore::refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& infos) {
    // The vector's nodes are found or created only now, after the refresh.
    refreshThenUpdate([&] { updates_.updateNodes(infos); });
}

void ManagerCore::refresh() {
    writeLogRecord(kLogLevel, "In DependencyManager::refreshDependencies ",
                   "First discover changes from changeReporters");
    registrations_.reportChanges();
    writeLogRecord(kLogLevel, "In DependencyManager::refreshDependencies ",
                   "update pending statuses");
    if (changeLog_.refreshing()) {
        refreshIncrementally();
    } else {
        updatePendingStatusesAndExpandGraph();
    }
}

void ManagerCore::updatePendingStatusesAndExpandGraph() {
    for (;;) {
        // Every node is asked: what was left to ask is answered, and so are
        // the children of nodes removed before this expansion.
        changeLog_.dropAll();
        expansion_.updateDependencyGraph();
        const std::uint64_t removalsBefore = nodeChanges_.removals();
        // Ends also when the pruners claim a removal but removed nothing, so a
        // pruner that always answers true cannot keep the refresh going.
        if (!pruneNodes() || nodeChanges_.removals() == removalsBefore) {
            break;
        }
    }
    changeLog_.forgetAnswered(*graph_);
    if (!pending_.pendingInFinishOrder()) {
        pending_.updatePendingStatuses();
    }
}

void ManagerCore::refreshIncrementally() {
    NodeGraph& graph = *graph_;
    graph.trackChildren();
    // Without exact knowledge a list asked again may hold a cycle recorded
    // by a failed refresh: every node asked is searched from.
    const bool exact = changeLog_.beginAsking(graph.operatorChanges);

    // Kept until the refresh ends: should it fail, the next one asks all of
    // it again (finishRefresh).
    std::vector<NodeId>& asking = changeLog_.asking();
    asking.clear();
    if (!exact) {
        expansion_.renumberEntries();
    }
    for (;;) {
        expansion_.expandChanged(asking);
        const std::uint64_t removalsBefore = nodeChanges_.removals();
        if (!pruneNodes() || nodeChanges_.removals() == removalsBefore) {
            break;
        }
    }
    if (exact) {
        pending_.propagatePending(asking);
    } else {
        pending_.updatePendingStatuses();
        pending_.rebuildPendingList();
    }
    changeLog_.markExact();
}

void ManagerCore::finishRefresh(bool incremental, bool succeeded) {
    // A lazy phase outlives no refresh.
    settlePending(*graph_);
    lazy_.endLazyPending();
    lazy_.setPassOverAll(false);
    changeLog_.finishRefresh(incremental, succeeded, graph_->operatorChanges);
}

}  // namespace depgraph
