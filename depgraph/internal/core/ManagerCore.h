// ManagerCore: everything a DependencyManager holds and does.
//
// DependencyManager is a thin public shell over this class, so that the
// library's internals stay out of the public header. The core keeps its
// own store (which names it holds, per type, see TypeNodes) over the node
// records of a NodeGraph that it shares with its copies, and refers to
// everything the host registered by plain pointer. Its operations are
// grouped by concern in the source files of this folder: registrations and
// copying, node lookup, change notification, listener scheduling, graph
// expansion, pending status, the update passes, pruning, queries and
// suppression, and the DOT picture of the graph.
//
// Parent lists are resolved to nodes once per expansion (ParentLists.cpp):
// the pending and update passes take the nodes from there while nothing
// left a store since, and look a parent up by name again wherever that
// could give another answer (a parent without an object, which every
// lookup replaces, or any removal or replacement since).
//
// In incremental mode (IncrementalRefresh.cpp) a refresh asks only the
// nodes reported or created since the last one and the children of removed
// nodes, finds them through the graph's child links, and keeps a list of
// the pending nodes, so that its cost follows the change rather than the
// size of the graph. What it must know between refreshes is the
// IncrementalState below.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/store/IdentityGroup.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/update/StatusChain.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/store/TypeNodes.h>
#include <depgraph/internal/refresh/VisitForecast.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>
#include <depgraph/validater/DependencyValidater.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

class IChangeReporter;
class IDependencyEventLogger;
class IPruneUnreferencedNodes;
class IUpdateListener;
class IUpdateableNotFoundErrorHandler;
class IUpdateableObjectSource;

namespace depgraph {

using NodeStore = std::map<std::string, TypeNodes>;

class UpdateScheduler;

class ManagerCore {
public:
    ManagerCore();
    // Shares the nodes, the validater state and the graph with `other`;
    // every container is a copy of its own.
    ManagerCore(const ManagerCore& other);
    ManagerCore& operator=(const ManagerCore&) = delete;
    ~ManagerCore();

    // A fresh core for a manager whose state moved away: empty, but keeping
    // its event logger.
    static std::unique_ptr<ManagerCore> afterMove(const ManagerCore& movedFrom);

    // True while a public operation of this core is running.
    bool busy() const { return activeOperations_ > 0; }

    // --- Registrations.
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source);
    void registerUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    void registerChangeReporter(const IChangeReporter& reporter);
    void addUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    void registerUpdateListener(const std::string& type, IUpdateListener& listener);
    void setLogger(IDependencyEventLogger* logger);
    // Each removes the latest registration made with the same arguments and
    // returns whether there was one (the shell refuses them while busy).
    bool unregisterObjectSource(const std::string& type, IUpdateableObjectSource& source);
    bool unregisterUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    bool unregisterChangeReporter(const IChangeReporter& reporter);
    bool removeUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    bool unregisterUpdateListener(const std::string& type, IUpdateListener& listener);

    // --- Refresh and update cycle.
    void refreshDependencies();
    void refreshDependenciesAndUpdateNodes();
    void refreshDependenciesAndUpdateNodes(const std::string& type);
    void refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& nodes);

    // --- Refresh modes (copied with the core).
    void setIncrementalRefresh(bool on) { incremental_ = on; }
    bool incrementalRefresh() const { return incremental_; }
    void setChangeCutoff(bool on) { changeCutoff_ = on; }
    bool changeCutoff() const { return changeCutoff_; }

    // --- Change notification.
    void notify(int event, const NodeInfo& node);

    // --- Queries and suppression.
    std::vector<NodeInfo> allNodes() const;
    std::vector<NodeInfo> nodesOfType(const std::string& type) const;
    std::vector<NodeInfo> getInError() const;
    std::vector<NodeInfo> getBlockedByError() const;
    std::optional<UpdateStatus> getLastUpdateStatus(const NodeInfo& node) const;
    std::vector<NodeInfo> getBlockingCauses(const NodeInfo& node) const;
    std::vector<NodeInfo> getPending() const;
    void suppress(const NodeInfo& node);
    void unsuppress(const NodeInfo& node);
    std::vector<NodeInfo> getSuppressed() const;
    std::vector<NodeInfo> getSuppressedByDependency() const;
    std::vector<NodeInfo> unreferencedNodes() const;
    std::vector<NodeInfo> unreferencedNodesOfType(const std::string& type) const;

    // --- The graph as Graphviz DOT (DotWriter.cpp).
    void writeDot(std::ostream& out) const;

    // --- Read-only access to the stored nodes, for observers such as the
    // DOT writer. Neither calls the host.
    // Calls visit(type, name, node) for every stored node, in type then name
    // order.
    template <typename Visit>
    void forEachStoredNode(Visit&& visit) const {
        const NodeGraph& graph = *graph_;
        for (const auto& entry : store_) {
            const std::string& type = entry.first;
            entry.second.forEachInOrder([&](NodeId id) {
                const DependencyNode& node = graph[id];
                visit(type, node.name(), node);
            });
        }
    }
    // Calls visit(parent) for each entry of `node`'s parent list as last
    // fetched, with the node stored under the entry's type and name, or null
    // (also for an entry of a list still being fetched, not looked up yet).
    template <typename Visit>
    void forEachRecordedParent(const DependencyNode& node, Visit&& visit) const {
        const NodeGraph& graph = *graph_;
        if (node.parentsUnresolved()) {
            for (const NodeInfo& info : graph.unresolvedParents(node.id())) {
                visit(findStoredNode(info));
            }
            return;
        }
        for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
            const NodeId entry = graph.parents[node.parentsBegin() + i].node();
            if (entry == kNoNode) {
                // A list being fetched: this parent is not looked up yet.
                visit(nullptr);
                continue;
            }
            const DependencyNode& parent = graph[entry];
            const TypeNodes* names = typeNodes(parent.type());
            const NodeId stored = names == nullptr ? kNoNode : names->find(parent.name());
            visit(stored == kNoNode ? nullptr : &graph[stored]);
        }
    }
    // What holds a node back (BlockingCauses.cpp): the ancestors in error
    // that reach `start` through nodes all blocked by error (Errors), or the
    // suppressed ones that reach it through nodes all suppressed by
    // dependency (Suppressions), appended to `causes` unless already there,
    // in the order found. Works on at most `budget` nodes of the path;
    // returns false when it stopped for that, true when it found all.
    enum class CauseKind { Errors, Suppressions };
    static constexpr std::size_t kNoBudget = static_cast<std::size_t>(-1);
    bool collectCauses(const DependencyNode& start, CauseKind kind, std::size_t budget,
                       std::vector<const DependencyNode*>& causes) const;
    // The stored node of `info`'s type and name, or null.
    const DependencyNode* findStoredNode(const NodeInfo& info) const;
    const DependencyNode* findStoredNode(const std::string& type, const std::string& name) const;

    // --- Node lookup, open to the library's tests.
    DependencyNode* node(const NodeInfo& info);
    DependencyNode* getExistingNode(const std::string& type, const std::string& name);
    std::vector<DependencyNode*> nodeInfoToVector(const std::vector<NodeInfo>& infos);
    NodeInfo nodeToInfo(const DependencyNode* node) const;
    bool canIgnoreNoUpdateableForNode(const NodeInfo& info) const;
    const std::shared_ptr<NodeGraph>& graph() const { return graph_; }

    // Whether this manager names `node` (see IdentityGroup): it stores it,
    // or it replaced it and still names it.
    bool names(const DependencyNode& node) const;

private:
    friend class OperationScope;
    friend class RefreshScope;
    friend class RefreshOutcome;
    class Namer;

    // Node lookup.
    // `requestedBy` is the child whose parent list names `info`, or kNoNode
    // for a lookup the host asked for; the not-found error names it.
    NodeId lookup(const NodeInfo& info, NodeId requestedBy = kNoNode);
    NodeId lookup(TypeNodes& names, const std::string& type, const std::string& name,
                  const NodeInfo& info, NodeId requestedBy = kNoNode);
    IUpdateable* getUpdateableObject(const NodeInfo& info, NodeId requestedBy);
    // Throws depgraph::NodeNotFoundError unless a handler accepts `info`;
    // `requestedBy` is the child whose parent list named it, or kNoNode.
    void onNoUpdateableForNode(const NodeInfo& info, NodeId requestedBy) const;
    void appendNodes(const std::vector<NodeInfo>& infos, std::vector<NodeId>& out);
    TypeNodes& typeNodes(const std::string& type);
    TypeNodes* typeNodes(std::uint32_t typeId) const;
    NodeInfo infoOf(const DependencyNode& node) const;

    // Parent lists (ParentLists.cpp).
    // Appends the nodes of `id`'s parents to `out`, fetching the list when it
    // is not known, else from the resolved list, looking entries up by name
    // where the list may be out of date.
    void appendParents(NodeId id, std::vector<NodeId>& out);
    // Starts loading what the lookups of `infos` will read first.
    void prefetchLookups(const std::vector<NodeInfo>& infos) const;
    // The parent list of `id` as NodeInfos (for error messages).
    std::vector<NodeInfo> parentInfos(NodeId id) const;

    // Change notification.
    void removeNode(const NodeInfo& info);

    // Listener scheduling.
    void resetScheduleNodeListeners(const std::string& type);
    const DependencyNode::ListenerSet* listenersOf(const std::string& type);

    // Refresh and update cycle.
    void refresh();
    template <typename UpdatePass>
    void refreshThenUpdate(UpdatePass&& updatePass);
    void discoverChanges();
    void updatePendingStatusesAndExpandGraph();
    UpdateStatus updateNodes();
    UpdateStatus updateNodes(const std::string& type);
    UpdateStatus updateNodes(TypeNodes& nodes);
    UpdateStatus updateNodes(const std::vector<NodeInfo>& infos);
    // The pass over a list of nodes, parents first; takes the list as its
    // working stack.
    UpdateStatus updatePass(std::vector<NodeId>& pending);
    // The last steps of `id`'s update, its parents being parents[begin, end)
    // and their combined result `parentsResult`: the cutoff decision, the
    // node's own update, and its status kept when that ran.
    UpdateStatus finishUpdate(NodeId id, std::int32_t parentsResult,
                              const std::vector<NodeId>& parents, std::size_t begin,
                              std::size_t end, std::uint32_t pass);
    // Whether `node` had an own update and no parent answered Updated since.
    bool parentsUnchangedSince(const DependencyNode& node, const std::vector<NodeId>& parents,
                               std::size_t begin, std::size_t end) const;

    // Pending status.
    void updatePendingStatuses();
    // The statuses updatePendingStatuses() would give, from the last
    // expansion's order, where that is sure to be so; false where not,
    // having changed nothing.
    bool pendingInFinishOrder();
    // Works out the pending status of `id` and its ancestors; the node's own
    // log records come first and last, as for the walk over the store.
    void updatePendingStatus(NodeId id);

    // Graph expansion.
    void reset();
    void updateDependencyGraph();
    void expandFrom(NodeId start);
    std::string makeCyclicErrorMessage(const std::vector<NodeInfo>& parents,
                                       const DependencyNode& child,
                                       const std::exception& error) const;
    // Throws what the cycle check threw (`error`) with the parents and child
    // where the cycle was caught added to its message: a depgraph::CycleError
    // keeps its cycle and listing; anything else becomes a std::runtime_error.
    [[noreturn]] void throwCyclic(const std::vector<NodeInfo>& parents, const DependencyNode& child,
                                  const std::exception& error) const;
    // Throws depgraph::CycleError "Dag has cycles" listing the cycle that
    // `path` (each node a child of the one before) closes at `repeated`.
    [[noreturn]] void throwCycle(NodeId repeated, const std::vector<NodeId>& path) const;
    std::uint32_t vertexOf(DependencyNode& node);
    // Records in the validater the edges from `child` to parents[begin, end
    // of the list), numbering the vertices child first; `targets` is working
    // memory.
    void addEdges(NodeId child, const std::vector<NodeId>& parents, std::size_t begin,
                  std::vector<std::uint32_t>& targets);

    // Pruning.
    bool pruneNodes();

    // Incremental refresh (IncrementalRefresh.cpp).
    // `id` was reported or created: the next refresh asks it for its parents.
    void recordReported(NodeId id, bool report);
    // `id` left this store: the next refresh asks its children.
    void recordRemoved(NodeId id);
    // Whether `id` is the node stored under its name here.
    bool storedHere(NodeId id) const;
    void refreshIncrementally();
    // Asks what changed for parents and grows the graph from there; throws on
    // a cycle.
    void expandChanged(std::vector<NodeId>& asking);
    // Marks pending whatever the nodes asked make pending.
    void propagatePending(const std::vector<NodeId>& asked);
    // Marks the descendants of `root` pending through an ancestor; `ranked`:
    // storeRanks_ describe the store.
    void spreadPendingBelow(NodeId root, bool ranked);
    // The list of pending nodes, from the store.
    void rebuildPendingList();
    // Refills the validater from the recorded parent lists, as an expansion
    // of the store would, without asking anything.
    void rebuildValidater();
    // The update pass over the pending nodes of the list (of `onlyType`, when
    // given), in type then name order.
    UpdateStatus updatePendingNodes(const TypeNodes* onlyType);
    // Whether storeRanks_ describe the store, numbering it first when the
    // passes since the last numbering, this one wanting `wanted` nodes in
    // order, make that worth a walk over the store.
    bool rankStore(std::size_t wanted);
    // The end of a refresh: what its outcome means for the next one.
    void finishRefresh(bool incremental, bool succeeded);
    // Drops the creations from the list to ask whose parents are known now.
    void forgetAnswered();
    // Tells the incremental update pass in progress that `id` turned pending.
    void offerToWalk(NodeId id);
    // One node's update, as the walk over the store does it: primary nodes
    // only, parents through a pass of their own.
    UpdateStatus updateFromWalk(NodeId id, std::uint32_t pass);

    // The DOT picture: appends to a node's label its error text and what
    // blocks or holds it back, each on a line of its own, shortened.
    void appendWhy(std::string& label, const DependencyNode& node) const;

    // Queries.
    template <typename Predicate>
    std::vector<NodeInfo> selectFromNodeStore(Predicate&& predicate) const;
    std::vector<NodeInfo> toInfos(const std::vector<const DependencyNode*>& nodes,
                                  const std::string* onlyType) const;

    // Declared first: destroyed last, after everything that refers to nodes.
    std::shared_ptr<NodeGraph> graph_;
    std::multimap<std::string, IUpdateableObjectSource*> sources_;
    std::vector<const IChangeReporter*> reporters_;
    NodeStore store_;
    std::vector<TypeNodes*> byTypeId_;  // store_'s entries by graph type id
    std::map<std::string, const DependencyNode::ListenerSet*> listeners_;
    // Nodes this manager replaced in its store and still names (as a map of
    // identities by address would, until the address is reused).
    std::unordered_set<NodeId> replacedNamed_;
    // This manager's way of naming nodes for the validater's group.
    std::shared_ptr<NodeNamer> namer_;
    // Every manager sharing validater_'s state is a member; the validater
    // names nodes through it.
    std::shared_ptr<IdentityGroup> identityGroup_;
    DependencyValidater validater_;
    std::vector<const IUpdateableNotFoundErrorHandler*> notFoundHandlers_;
    std::multimap<std::string, IPruneUnreferencedNodes*> pruners_;
    bool pruning_ = false;
    IDependencyEventLogger* eventLogger_;

    bool incremental_ = false;
    bool changeCutoff_ = false;

    // What the incremental refresh knows between refreshes. Node ids carry
    // kReportBit in toAsk when the entry is a report rather than a creation.
    struct IncrementalState {
        static constexpr NodeId kReportBit = NodeId{1} << 31;
        std::vector<NodeId> toAsk;    // asked by the next refresh
        std::vector<NodeId> removed;  // left the store: their children are asked
        // Kept lists whose entries a later lookup pointed at other nodes (a
        // parent replaced): the next expansion records their edges anew.
        std::vector<NodeId> relinked;
        // Every pending node of the store (and entries no longer pending),
        // while `exact` holds and no other manager ran an operation since
        // `operatorChanges`.
        std::vector<NodeId> pending;
        bool exact = false;
        std::uint64_t operatorChanges = 0;
        bool askAll = false;          // a full refresh failed: ask everything
        bool refreshing = false;      // an incremental refresh of this core runs
        std::vector<NodeId> asking;   // what the running refresh asks
        bool checkEveryAsked = false; // search for cycles from every node asked
        // The expansion's working lists, kept between refreshes while small
        // so that a refresh of a few nodes allocates none of them.
        struct SearchFrame {
            NodeId node;
            std::size_t next;
        };
        struct Working {
            std::vector<NodeId> ask;
            std::vector<NodeId> stack;
            std::vector<NodeId> parents;
            std::vector<NodeId> previous;
            std::vector<NodeId> cycleRoots;
            std::vector<std::uint32_t> targets;
            std::vector<SearchFrame> frames;
        };
        Working working;
    };
    mutable IncrementalState incrementalState_;
    // The incremental update pass in progress, told of nodes that turn
    // pending while it runs.
    UpdateScheduler* scheduler_ = nullptr;
    // The store's nodes numbered in its order, for the incremental passes;
    // not copied. rankDebt_: the nodes those passes wanted in order since
    // the numbers were last taken.
    StoreRanks storeRanks_;
    std::size_t rankDebt_ = 0;
    std::uint64_t serial_;  // this core's own number, never reused
    int activeOperations_ = 0;
    std::uint64_t removals_ = 0;  // nodes removed, ever

    // Working memory of the passes, kept between them so that a pass over
    // many small walks allocates nothing. The passes never run nested within
    // one manager; each clears what it uses when it starts.
    struct Frame {
        NodeId node;
        std::size_t begin;
        std::size_t end;
        std::size_t next;
        bool parentPending;
        StatusChain::Status parents;
    };
    struct Scratch {
        std::vector<Frame> frames;
        std::vector<NodeId> nodes;
        std::vector<std::uint32_t> targets;
        // The incremental pass's list of pending nodes as it found it, its
        // order and the nodes it worked on; the spread of pending status's
        // stack.
        std::vector<NodeId> listed;
        std::vector<NodeId> order;
        std::vector<NodeId> reported;
        std::vector<NodeId> spread;
        // The store entry the last fetched parent list looked its first
        // parent up in (entries are never removed); not shared by copies.
        TypeNodes* lastTypeNodes = nullptr;
        // The ways the last expansion went, for the walks that follow.
        VisitForecast forecast;
    };
    Scratch scratch_;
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
