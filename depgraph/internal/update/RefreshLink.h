// RefreshLink: everything the update passes take from the refresh side of
// their manager, in one place.
//
// That is the parent lists resolved to nodes (which may look parents up by
// name and create them), the nodes a host names, the cycle error, the change
// cutoff setting, and what the incremental refresh knows of the pending
// nodes. A link is one reference to the manager; it is valid while the
// manager is.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/graph/DependencyNode.h>

#include <vector>

namespace depgraph {

class ManagerCore;

// The refresh side's functions the update passes call.
class RefreshLink {
public:
    explicit RefreshLink(ManagerCore& core) : core_(core) {}

    // Appends the nodes of `id`'s parents to `out`, fetching the list when it
    // is not known (straight from the graph when it is resolved and current).
    void appendParents(NodeId id, std::vector<NodeId>& out) const;
    // Appends the nodes `infos` name, found or created.
    void appendNodes(const std::vector<NodeInfo>& infos, std::vector<NodeId>& out) const;
    // Throws the cycle error for `path` closing at `repeated`.
    [[noreturn]] void throwCycle(NodeId repeated, const std::vector<NodeId>& path) const;
    bool changeCutoff() const;
    // Whether an incremental refresh of the manager runs.
    bool refreshing() const;
    // Whether a report or creation waits for the next refresh to ask it.
    bool reportsWaiting() const;
    // The incremental refresh's list of pending nodes.
    std::vector<NodeId>& pendingList() const;

private:
    ManagerCore& core_;
};

}  // namespace depgraph
