// DependencyManager: keeps the dependency graph of a host and brings the
// host's objects up to date, parents before children.
//
// The host registers, per node type, object sources (which supply the
// IUpdateable behind each node), update listeners and pruners, plus change
// reporters, not-found handlers and an event logger. It then calls one of the
// refresh operations:
//
//   DependencyManager manager;
//   manager.registerObjectSource("job", jobs);
//   manager.registerChangeReporter(watcher);
//   manager.refreshDependenciesAndUpdateNodes();
//   for (const NodeInfo& failed : manager.getInError()) { ... }
//
// A refresh asks every change reporter for changes (they call notify()),
// asks every node for its parents and grows the graph, rejects cycles, lets
// the pruners remove nodes nothing depends on (repeating the expansion while
// they remove something) and works out which nodes are pending. An update
// pass then updates the pending nodes parents first: a node whose parents
// failed is blocked by error, one whose parents are suppressed is held back,
// and a node whose object reports a change tells its update listeners.
//
// The manager owns its nodes and nothing the host registers: registered
// objects must outlive every manager that can call them. Callbacks run on the
// caller's thread and may call back into the manager. Copies share their
// nodes and their graph bookkeeping but keep separate stores and
// registrations; a moved-from manager behaves as a new, empty one.
//
// Failures are reported as exceptions of the standard library or as the
// classes of <depgraph/Errors.h> derived from std::runtime_error (a node no
// source has, an unknown type, a cycle); the state a failure leaves behind
// is not rolled back. Every pass costs time linear in
// the number of nodes plus edges and recurses on nothing.
#pragma once

#include <depgraph/Export.h>
#include <depgraph/contracts/INodeListener.h>
#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/node/UpdateStatus.h>

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class IChangeReporter;
class IDependencyEventLogger;
class IPruneUnreferencedNodes;
class IUpdateListener;
class IUpdateableNotFoundErrorHandler;
class IUpdateableObjectSource;

namespace depgraph {
class ManagerCore;
}

// Keeps the dependency graph of a host's objects and brings them up to date,
// parents before children. One thread at a time; see the file comment.
class DEPGRAPH_EXPORT DependencyManager : public INodeListener {
public:
    DependencyManager();
    DependencyManager(const DependencyManager& other);
    DependencyManager& operator=(const DependencyManager& other);
    DependencyManager(DependencyManager&& other);
    DependencyManager& operator=(DependencyManager&& other);
    ~DependencyManager() override;

    // --- Registrations.
    // None checks for repeats, except that a listener is kept once per type;
    // each can be undone (below). The manager keeps a reference to each
    // registered object, so a temporary is refused at compile time: any
    // rvalue, const or not, binds to the deleted const&& overload first.

    // Sources of a type are asked in registration order. Makes `type` known
    // to refreshDependenciesAndUpdateNodes(type).
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source);
    void registerObjectSource(const std::string& type, const IUpdateableObjectSource&&) = delete;
    // Pruners are called by type, then registration order.
    void registerUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    void registerUnreferencedPruner(const std::string& type,
                                    const IPruneUnreferencedNodes&&) = delete;
    // Reporters are called in registration order at the start of every refresh.
    void registerChangeReporter(const IChangeReporter& reporter);
    void registerChangeReporter(const IChangeReporter&&) = delete;
    // Handlers are asked in registration order when no source has an object.
    void addUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    void addUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler&&) = delete;
    // Listeners of a type are called in address order; the nodes of the type
    // that already exist take the listener at once (none becomes pending).
    // Makes `type` known.
    void registerUpdateListener(const std::string& type, IUpdateListener& listener);
    void registerUpdateListener(const std::string& type, const IUpdateListener&&) = delete;
    // Told of every node creation ("CREATE") and removal ("DELETE"). The
    // previous logger is neither told nor deleted; null restores the
    // library's do-nothing logger.
    void setLogger(IDependencyEventLogger* logger);

    // --- Undoing registrations, so that a registered object may die before
    // the manager. Each removes one registration made with the same
    // arguments (the same object, and the same type where the registration
    // takes one), the latest one when there are several, and returns whether
    // there was one; from then on this manager does not call the object for
    // it. Called while an operation of this manager is running (from one of
    // its callbacks), each throws std::logic_error and changes nothing.
    // Copies made before the call keep their own registrations; a copy made
    // after it has none of the removed one.

    // The type stays known to refreshDependenciesAndUpdateNodes(type), and
    // nodes already stored keep the objects the source gave them.
    bool unregisterObjectSource(const std::string& type, IUpdateableObjectSource& source);
    bool unregisterUnreferencedPruner(const std::string& type, IPruneUnreferencedNodes& pruner);
    bool unregisterChangeReporter(const IChangeReporter& reporter);
    bool removeUpdateableNotFoundErrorHandler(const IUpdateableNotFoundErrorHandler& handler);
    // As a registration does, reschedules at once the nodes of the type that
    // this manager stores (nodes a copy shares with it included): none of
    // them calls the listener again.
    bool unregisterUpdateListener(const std::string& type, IUpdateListener& listener);

    // --- Refresh and update.

    // Discovers changes, expands the graph, prunes and computes pending states.
    void refreshDependencies();
    // A refresh, then an update pass over every primary node.
    void refreshDependenciesAndUpdateNodes();
    // A refresh, then an update pass over the primary nodes of `type`. Throws
    // depgraph::UnknownTypeError "Invalid dependency node type: " + type
    // (after the refresh) when the type is unknown: when no source or
    // listener was registered for it and no node of it was ever looked up
    // (by notify, a parent list, the list form or suppress), found or not.
    void refreshDependenciesAndUpdateNodes(const std::string& type);
    // A refresh, then an update pass over the given nodes, primary or not;
    // nodes not yet stored are created first.
    void refreshDependenciesAndUpdateNodes(const std::vector<NodeInfo>& nodes);

    // --- Refresh modes.
    // Both are off by default; copies keep them.

    // Incremental refresh: the host promises to report (ModifyNode or
    // CreateNode) every node whose parent list changed; a refresh then asks
    // only reported, new and affected nodes for their parents.
    //
    // Asked are the nodes reported or created since the last refresh (also
    // while the mode was off), the nodes created on the way and the children
    // of nodes removed or replaced; after a refresh that threw, the next one
    // asks again everything the failed one had to ask (after a failed full
    // refresh: every node). Every other node keeps its recorded list. A
    // refresh costs time in proportion to the nodes asked, their descendants
    // and the nodes the update pass updates; the first one after full ones,
    // after a failure or after another manager sharing the nodes ran an
    // operation also walks the store once, asking nothing.
    //
    // For a host that keeps the promise the outcome is that of a full
    // refresh: the same "CREATE" and "DELETE" events (their order follows the
    // nodes asked, in type then name order, instead of the walk over every
    // node), the same cycle errors, pending nodes, update calls in the same
    // order, and queries. A cycle error lists, as for a full refresh, the
    // search path that met the cycle and nothing else; but the search runs
    // over the graph kept from earlier refreshes, its nodes numbered in the
    // order they entered it, so it may enter the cycle through another
    // lead-in than the walk over the store would (or, where cycles share
    // nodes, meet another of them first). It follows the lists as recorded:
    // a list changed without a report is searched as it was. Unreferenced
    // nodes and the dump file hold the same nodes and edges, in the order
    // the nodes first entered the graph (and in the order of a walk over the
    // store after the graph was refilled: on the first incremental refresh
    // after full ones or a failure, and when half of its vertices are nodes
    // gone since). Fewer log records are written.
    //
    // A refresh that throws leaves what it did (nothing is rolled back), and
    // what that is follows the walk: the nodes a failed refresh created on
    // its way may differ from those a failed full refresh creates.
    //
    // Two things follow from how many lookups a refresh makes, and so are
    // outside the promise: a node stored without an object (accepted by a
    // not-found handler) is replaced, with its "CREATE" event, at every
    // lookup, and an incremental refresh looks it up less often; and the
    // primary flag of a parent created on the way comes from the first child
    // that names it.
    void setIncrementalRefresh(bool on);
    bool incrementalRefresh() const;
    // Change cutoff: a node pending only because an ancestor was pending is
    // updated only when one of its parents answered Updated (1) in an own
    // update since this node's own last update (or this node was never
    // updated); otherwise its object is not called, it is no longer pending
    // and its own status is result 0. Judged by the parents' own updates,
    // not by the merged statuses they return.
    //
    // With incremental refresh too the outcome is that of a full refresh:
    // the descendants of a changed node are pending from the refresh on, as
    // callbacks see (getPending(), writeDot(), a copy), and are updated,
    // skipped or blocked in the same order, with one exception below. Where
    // the refresh leaves one pending node and goes on to
    // refreshDependenciesAndUpdateNodes()'s pass over every node (and no
    // stored node is suppressed, not primary or without an object), the
    // pass updates that node first without marking anything below it:
    //   - when it answers 0, nothing below it is visited, so a node
    //     answering 0 costs the same whatever lies below it;
    //   - when it answers exactly Updated, and no callback of it queried,
    //     reported, created, removed, suppressed or threw, the pass goes on
    //     in depth order: each node below it by its depth (the longest chain
    //     of parents above it), then type, then name, which is always after
    //     its parents. Only the children of nodes that answered Updated are
    //     visited, so the cost follows what is updated. This order is not
    //     the walk over the store's: the same nodes are updated with the
    //     same statuses where no callback acts during the pass; callbacks
    //     see what the order gives (getPending() from a later node's update
    //     lists every node below the changed one not yet visited, and a
    //     throw leaves those pending). A node answering more than Updated
    //     (an error, a hold-back, other flags) makes the pass visit, in the
    //     same order, every node below the changed one;
    //   - when it answers anything else, or a callback could tell before
    //     it answered, its descendants are marked and the pass goes on
    //     exactly as the walk over the store would.
    // Beyond the order, a host can see: the nodes below it that the pass
    // never reaches write no log records, and the records of the walk down
    // to the changed node come after its own. The first pass in depth order
    // after many edges changed counts every node's depth (one walk over the
    // graph); later ones work out only what changed.
    void setChangeCutoff(bool on);
    bool changeCutoff() const;

    // The number of threads that run IUpdateable::update() in an update pass.
    // With n > 1, up to n updates run at once, each on one of n threads that the
    // manager owns (started on first use; joined when n changes and by the
    // destructor); a node's update starts only after the updates of all its
    // pending parents have finished and their answers are merged. Everything else
    // runs on the thread that called the refresh, one call at a time: listeners
    // (IUpdateListener::nodeUpdated), the event logger, object sources,
    // not-found handlers and the bookkeeping. For a host whose callbacks do not
    // call the manager during the pass, the outcome (the nodes updated, each once,
    // their statuses, every query afterwards) is that of the serial pass; only
    // the order of updates of nodes that do not depend on each other, and so of
    // their listener calls, may differ. A call into the manager from an update()
    // running on one of these threads throws std::logic_error. When an update()
    // or a listener throws, no further update starts, the updates already
    // running finish and are recorded, and the first exception, the very object
    // thrown, reaches the caller of the refresh; the nodes whose update threw are
    // left as a throwing update leaves them (still pending). 0 and 1 mean the
    // serial pass on the calling thread, exactly as without this call (the
    // default is 1). Copies keep the setting; a moved-from manager has 1.
    // Changing it from a callback of the manager throws std::logic_error. See
    // docs/threads.md for what each callback may do in a parallel pass.
    void setUpdateThreads(unsigned n);
    unsigned updateThreads() const;

    // --- Change reports.
    // From change reporters, pruners or any host code.

    // ModifyNode finds or creates the node and marks it pending; CreateNode
    // also sets its primary flag; DeleteNode tells the node's listeners and
    // removes it. Implementation nodes and unknown events are ignored. While
    // pruners run only DeleteNode is accepted: anything else throws
    // std::runtime_error "DeleteNode is the only event type allowed while
    // pruning.".
    void notify(Event event, const NodeInfo& node) override;

    // --- Queries.
    // Results are in type order, then name order (byte-wise).

    std::vector<NodeInfo> allNodes() const;
    std::vector<NodeInfo> nodesOfType(const std::string& type) const;
    // Nodes whose last own update reported an error.
    std::vector<NodeInfo> getInError() const;
    // Nodes whose last update was skipped because a parent failed.
    std::vector<NodeInfo> getBlockedByError() const;

    // The node's own status from its last own update (object's answer merged
    // with its listeners', or {4, "Object not found."}); nullopt when the
    // node is not stored or its own update never ran. A node skipped by the
    // cutoff keeps the status of its last own update.
    std::optional<UpdateStatus> getLastUpdateStatus(const NodeInfo& node) const;
    // The ancestors A of `node` that are in error and reach it through a path
    // of nodes that are all blocked by error (node included, A excluded),
    // together with the ancestors S that are suppressed and reach it through
    // a path of nodes that are all suppressed by dependency (node included, S
    // excluded). Empty for a node neither blocked nor suppressed by
    // dependency. Follows the parent lists recorded at the last expansion.
    // Type, then name order, each node once.
    std::vector<NodeInfo> getBlockingCauses(const NodeInfo& node) const;
    // The nodes still pending.
    std::vector<NodeInfo> getPending() const;

    // --- Suppression.
    // A suppressed node is not updated, and nodes that depend on it are held
    // back with it. Nodes not stored are ignored.

    void suppress(const NodeInfo& node);
    void suppress(const std::vector<NodeInfo>& nodes);
    void unsuppress(const NodeInfo& node);
    void unsuppress(const std::vector<NodeInfo>& nodes);
    std::vector<NodeInfo> getSuppressed() const;
    // Nodes whose last update was held back by a suppressed ancestor.
    std::vector<NodeInfo> getSuppressedByDependency() const;

    // --- Unreferenced nodes.
    // Nodes no node named as a parent in the last graph expansion, in the
    // order they entered the graph. A node removed since then is reported as
    // a default NodeInfo. Each call appends one record to the graph dump file
    // when one is configured.

    std::vector<NodeInfo> unreferencedNodes() const;
    std::vector<NodeInfo> unreferencedNodesOfType(const std::string& type) const;

    // --- The graph as a picture.

    // Writes the current graph as Graphviz DOT (`dot -Tsvg` draws it): one
    // node per stored node, labelled "type/name" with its state on a second
    // line; an edge from each node to each parent it named at the last
    // expansion that is still stored (child -> parent, a repeated parent
    // drawn once); a legend naming every state, also for an empty graph.
    // Each node is in the first of these states that holds, and its fill
    // colour shows it:
    //
    // | State | The node |
    // |---|---|
    // | suppressed | is suppressed by the host (getSuppressed) |
    // | in error | reported an error in its last own update (getInError) |
    // | blocked by error | was skipped at its last update: a parent failed (getBlockedByError) |
    // | suppressed by dependency | was held back at its last update by a suppressed ancestor |
    // | pending | waits for an update |
    // | updated | is in none of the above: its last own update succeeded, nothing changed since |
    //
    // "Suppressed by dependency" is what getSuppressedByDependency() lists. A
    // node that no stored node names among its parents (after a refresh: one
    // that unreferencedNodes() reports) is also unreferenced: a dashed blue
    // border, and ", unreferenced" after its state. Further lines of the
    // label say why a node waits: for a node in error, the message of its
    // last own update (getLastUpdateStatus), up to 60 characters and then
    // "..."; for a node blocked by error, "blocked by:" and for one
    // suppressed by dependency "held back by:", each followed by up to three
    // of its causes (getBlockingCauses) in type then name order, each
    // "type/name" shortened to 40 characters, and "..." when there are more
    // or some may lie further up than the 64 nodes searched. The tooltip
    // lists every state that holds. Names and texts appear as written where
    // they are printable UTF-8; a backslash is shown as `\\`, a newline, tab
    // or carriage return as `\n`, `\t` or `\r`, and any other control byte
    // or byte outside valid UTF-8 as `\xHH`.
    // Calls no host code and writes no dump record.
    void writeDot(std::ostream& out) const;

private:
    // Everything the manager holds and does lives behind this pointer.
    std::unique_ptr<depgraph::ManagerCore> core_;
};
