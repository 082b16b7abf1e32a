// NodeChanges: takes in what changes in one manager's store outside the
// expansion's own asking (the nodes the host reports, the nodes lookups
// create or replace, the nodes removed) and records it in the change log for
// the next refresh.
//
// Every change first settles a lazy pending status; a node reported or
// created is also offered to an incremental update pass in progress.
//
// Layout: the part owns the count of nodes removed from the store, ever
// (`removals_`, not copied); the rest belongs to its core.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/core/Registrations.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/refresh/ChangeLog.h>
#include <depgraph/internal/store/NodeLookup.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/update/UpdatePass.h>

#include <cstdint>

namespace depgraph {

// Records the changes of one manager's store for its next refresh.
class NodeChanges final : public LookupChanges {
public:
    // `updates` is only referred to here: the changes reach it once a pass
    // runs.
    NodeChanges(NodeGraph& graph, NodeStore& store, const Registrations& registrations,
                ChangeLog& changeLog, UpdatePass& updates)
        : graph_(graph),
          store_(store),
          registrations_(registrations),
          changeLog_(changeLog),
          updates_(updates) {}
    NodeChanges(const NodeChanges&) = delete;
    NodeChanges& operator=(const NodeChanges&) = delete;

    // `id` was reported or created: the next refresh asks it for its parents.
    void recordReported(NodeId id, bool report);
    // `id` left this store: the next refresh asks its children.
    void recordRemoved(NodeId id);
    // Takes the node stored under `info`'s type and name out of the store,
    // once the event logger has been told; nothing when there is none.
    void removeNode(const NodeInfo& info);
    // The number of nodes removed from the store, ever.
    std::uint64_t removals() const { return removals_; }

private:
    // Node lookup (NodeLookup): what the lookups create or replace goes to
    // the change log.
    void nodeCreated(NodeId id) override { recordReported(id, false); }
    void nodeReplaced(NodeId id) override { recordRemoved(id); }

    NodeGraph& graph_;
    NodeStore& store_;
    const Registrations& registrations_;
    ChangeLog& changeLog_;
    UpdatePass& updates_;
    std::uint64_t removals_ = 0;
};

}  // namespace depgraph
