// ManagerHandle: a node's way back to its manager.
//
// A node asks its manager for three things: the pending status of its
// parents, the update of its parents and the expansion of the graph above
// it. The handle forwards these to the manager that is running the current
// operation. All nodes of a manager and of its copies share one link (they
// share the nodes too), and every public operation of a manager points the
// link at itself for its duration, so a node never calls into a manager that
// has been destroyed or moved from.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/node/UpdateStatus.h>

#include <cstdint>
#include <memory>
#include <vector>

class DependencyNode;

namespace depgraph {
struct ManagerLink;
}

class ManagerHandle {
public:
    explicit ManagerHandle(std::shared_ptr<depgraph::ManagerLink> link);

    // Raises the pending flags of the given nodes from their ancestors;
    // true when at least one of them is pending.
    bool updatePendingStatus(const std::vector<NodeInfo>& nodes) const;
    // Updates the given nodes (parents first) and returns their combined status.
    UpdateStatus updateNodes(const std::vector<NodeInfo>& nodes) const;
    // Records `child` -> `parents` and expands the graph above them.
    void updateDependencyGraph(const std::vector<NodeInfo>& parents, const DependencyNode* child,
                               int depth) const;

    // The update pass in progress, or 0 outside one.
    std::uint64_t updatePass() const;

private:
    std::shared_ptr<depgraph::ManagerLink> link_;
};
