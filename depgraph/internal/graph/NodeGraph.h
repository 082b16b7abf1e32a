// NodeGraph: what a manager and its copies share.
//
// Copies of a manager hold the same nodes. Everything that belongs to the
// nodes rather than to one manager lives here, held by every copy through a
// shared pointer:
//
//   pool             the node records (NodePool), each with its counts of
//                    holders; a record is freed when no store or operation
//                    holds it, no manager names it and no parent list names
//                    it, or, if it has a number in the entry order, when the
//                    numbering starts over (the cycle check and the dump can
//                    still name it until then)
//   parent arena     every node's parent list, one flat array of ParentRefs;
//                    a fetch appends the new list and leaves the old one as
//                    garbage, which is compacted away once it is half the
//                    array. A list whose resolution to nodes failed half way
//                    is kept as the NodeInfos it was fetched as
//   detach count     how often a node left a store (removed or replaced) in
//                    any sharing manager; a parent list resolved to nodes at
//                    the current count still points at the stored nodes
//   type table       every type name seen, by id, so that a node's type costs
//                    four bytes
//   listener sets    the immutable listener sets nodes are scheduled with,
//                    kept for the graph's life (registrations never go away)
//   entry order      the nodes numbered in the order they entered the graph,
//                    with the edges recorded for the cycle check, the
//                    unreferenced nodes and the dump (EntryOrder): the parent
//                    lists themselves, and a copy of a recorded list only
//                    while the list has changed since; and the dump-file
//                    variable, read once for the graph and its managers
//   child links      for each node, the nodes whose parent lists name it
//                    (once per entry), kept only from the first incremental
//                    refresh of any sharing manager on, and then exact
//                    through every change of a list; and each node's depth
//                    over them, once a pass asked for it (NodeDepths)
//   running state    the manager running the current public operation, how
//                    deeply operations are nested, whether a refresh runs,
//                    the ids of the passes in progress, and the nodes that
//                    operations took out of a store: those stay alive until
//                    the outermost operation returns, so no address handed
//                    out during it (on a pass's stack, in a vector being
//                    built) dangles
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/EntryOrder.h>
#include <depgraph/internal/graph/NodeDepths.h>
#include <depgraph/internal/graph/NodePool.h>
#include <depgraph/internal/graph/Prefetch.h>
#include <depgraph/contracts/StringFromEnvironment.h>
#include <depgraph/internal/validater/GraphDumpRecord.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace depgraph {

class ManagerCore;
class LazyPendingPass;

class NodeGraph {
public:
    NodePool pool;

    // --- Parent lists.
    std::vector<ParentRef> parents;
    std::uint32_t detachCount = 0;

    // --- The entry order over them, and the dump file its records go to
    // (the variable read once, when first needed).
    EntryOrder entries{pool, parents, children_};
    StringFromEnvironment dumpFile{kDumpFileVariable};

    // --- Running state.
    ManagerCore* running = nullptr;  // innermost operation's manager, or null
    int depth = 0;                   // public operations in progress
    bool refreshing = false;         // a refresh is in progress
    std::uint32_t expansionPass = 0; // 0 when no such pass is in progress
    std::uint32_t pendingPass = 0;
    std::uint32_t updatePass = 0;
    // The lazy pending status of the manager whose update pass leaves
    // pending status unmarked for now (LazyPendingPass), or null: whoever reads or changes the shared nodes has
    // it marked first.
    LazyPendingPass* lazyPendingOwner = nullptr;

    NodeGraph() = default;
    NodeGraph(const NodeGraph&) = delete;
    NodeGraph& operator=(const NodeGraph&) = delete;

    DependencyNode& operator[](NodeId id) { return pool[id]; }
    const DependencyNode& operator[](NodeId id) const { return pool[id]; }

    // The id of a type name, added when new; the name of a type id.
    std::uint32_t typeId(const std::string& type);
    const std::string& typeName(std::uint32_t id) const { return typeNames_[id]; }

    // Keeps `set` for the graph's life and returns it.
    const DependencyNode::ListenerSet* keep(std::unique_ptr<const DependencyNode::ListenerSet> set);

    // --- Who holds a node.
    void hold(NodeId id) { ++pool[id].holds; }
    void release(NodeId id);
    void name(NodeId id) { ++pool[id].names; }
    void unname(NodeId id);
    // Takes over one hold of a node leaving a store: kept until the
    // outermost operation ends, or released at once outside one.
    void retire(NodeId id);
    // The end of the outermost operation.
    void releaseRetired();
    // Starts a new entry order: nodes kept only for their numbers are freed.
    void restartEntries();
    // `id` leaves the entry order: freed at once if it was kept only for its
    // number, and freed as soon as it is unused otherwise.
    void leaveEntries(NodeId id);

    // Appends the nodes of `id`'s parent list to `out` and returns true when
    // the list is known, resolved at the current detach count and every
    // parent has an object: then each entry is the node a lookup by name
    // would give, and nothing needs to be looked up or recorded. Otherwise
    // appends nothing and returns false (ParentLists serves the list).
    bool appendCurrentParents(NodeId id, std::vector<NodeId>& out) const {
        const DependencyNode& node = pool[id];
        if (!node.parentsKnown() || node.parentsUnresolved() || node.resolvedAt() != detachCount) {
            return false;
        }
        const ParentRef* entry = parents.data() + node.parentsBegin();
        const ParentRef* const last = entry + node.parentCount();
        if (pool.size() > kPrefetchFromNodes) {
            for (const ParentRef* at = entry; at != last; ++at) {
                prefetch(&pool[at->node()]);
            }
        }
        const std::size_t first = out.size();
        for (; entry != last; ++entry) {
            const NodeId parent = entry->node();
            if (!pool[parent].hasUpdateable()) {
                out.resize(first);
                return false;
            }
            out.push_back(parent);
        }
        return true;
    }

    // Replaces the parent list of `id` by `count` entries still to be set
    // (setParent), unresolved for now; returns where they start.
    std::uint32_t startParents(NodeId id, std::uint32_t count);
    // Sets entry `at` of `child`'s list.
    void setParent(NodeId child, std::uint32_t at, ParentRef entry) {
        if (parents[at].node() != entry.node()) {
            entries.willChange(child);
        }
        parents[at] = entry;
        ++pool[entry.node()].listed;
        if (tracksChildren_) {
            addChild(entry.node(), child);
        }
    }
    // An entry of `child`'s list let go of `id`.
    void unlist(NodeId child, NodeId id) {
        if (tracksChildren_) {
            removeChild(id, child);
        }
        --pool[id].listed;
        freeIfUnused(id);
    }

    // --- Child links, and the depths over them (kept once asked for).
    NodeDepths depths;
    bool tracksChildren() const { return tracksChildren_; }
    // Starts keeping child links, from every list recorded now.
    void trackChildren();
    // The nodes whose lists name `id`, once per entry, in no particular
    // order; valid while tracksChildren().
    const std::vector<NodeId>& childrenOf(NodeId id) const {
        return id < children_.size() ? children_[id] : noChildren_;
    }

    // --- Which manager ran the last operation: a manager that keeps state of
    // its own about the shared nodes knows it is out of date once another
    // one ran an operation since.
    std::uint64_t lastOperator = 0;    // serial of the manager, 0 for none
    std::uint64_t operatorChanges = 0; // how often it changed
    // The list of `id` could not be resolved: keeps it as `infos` instead.
    void keepUnresolved(NodeId id, std::vector<NodeInfo> infos);
    // The NodeInfos of an unresolved list; resolving it (setParent for every
    // entry) and then resolved() makes it a list of nodes again.
    const std::vector<NodeInfo>& unresolvedParents(NodeId id) const {
        return unresolved_.at(id);
    }
    void resolved(NodeId id);

private:
    // Frees what no one holds, names or lists any more, and what that lets go.
    void freeIfUnused(NodeId id);
    void dropParents(NodeId id, std::vector<NodeId>& unlisted);
    void addChild(NodeId parent, NodeId child);
    void removeChild(NodeId parent, NodeId child);
    void compactParents();

    std::vector<std::string> typeNames_;
    std::map<std::string, std::uint32_t, std::less<>> typeIds_;
    std::vector<std::unique_ptr<const DependencyNode::ListenerSet>> listenerSets_;
    std::vector<NodeId> retired_;
    std::vector<NodeId> numberOnly_;  // freed, but numbered in the entry order
    std::unordered_map<NodeId, std::vector<NodeInfo>> unresolved_;
    std::size_t garbage_ = 0;  // arena entries no list uses
    bool tracksChildren_ = false;
    std::vector<std::vector<NodeId>> children_;  // by node id
    std::vector<NodeId> noChildren_;
};

// Sets a pass id of the graph for the lifetime of the scope: a fresh one
// when none is running, else the one already running is kept.
class PassScope {
public:
    PassScope(NodeGraph& graph, std::uint32_t& slot)
        : slot_(slot), owner_(slot == 0) {
        if (owner_) {
            slot_ = graph.pool.newPassId();
        }
    }
    ~PassScope() {
        if (owner_) {
            slot_ = 0;
        }
    }
    PassScope(const PassScope&) = delete;
    PassScope& operator=(const PassScope&) = delete;

    std::uint32_t id() const { return slot_; }

private:
    std::uint32_t& slot_;
    bool owner_;
};

}  // namespace depgraph
