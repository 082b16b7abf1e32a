// NodeChanges: takes in what changes in one manager's store outside the
// expansion's own asking (the nodes the host reports, the nodes lookups
// create or replace, the nodes removed) and records it in the change log for
// the next refresh.
//
// Every change first settles a lazy pending status; a node reported or
// created is also offered to an incremental update pass in progress.
//
// Layout: the part owns the count of nodes removed from the store, ever
// (`removals_`, not copied); the change log and the rest it reaches through
// its RefreshState.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/core/Registrations.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/refresh/RefreshState.h>
#include <depgraph/internal/store/NodeLookup.h>
#include <depgraph/internal/update/UpdatePass.h>

#include <cstdint>

namespace depgraph {

// Records the changes of one manager's store for its next refresh.
class NodeChanges final : public LookupChanges {
public:
    // `updates` and the parts `state` names may be built after this part: it
    // uses none of them before the first change reaches it.
    NodeChanges(const RefreshState& state, const Registrations& registrations,
                UpdatePass& updates)
        : state_(state), registrations_(registrations), updates_(updates) {}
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

    RefreshState state_;
    const Registrations& registrations_;
    UpdatePass& updates_;
    std::uint64_t removals_ = 0;
};

}  // namespace depgraph
