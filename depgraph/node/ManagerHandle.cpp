/*
 * Forwards a node's requests to the manager that the shared link names as running. The link is
 * read again on each call and no manager is kept here, so one handle serves whichever manager runs
 * next. The link must not be null, since it is dereferenced unchecked.
 */
#include <depgraph/node/ManagerHandle.h>

#include <depgraph/manager/ManagerCore.h>
#include <depgraph/manager/ManagerLink.h>

#include <stdexcept>
#include <utility>

namespace {

depgraph::ManagerCore& runningManager(const depgraph::ManagerLink& link) {
    if (link.running == nullptr) {
        // Nodes only ask while one of their manager's operations runs.
        throw std::logic_error("DependencyNode: no manager operation is running");
    }
    return *link.running;
}

}  // namespace

ManagerHandle::ManagerHandle(std::shared_ptr<depgraph::ManagerLink> link)
    : link_(std::move(link)) {}

bool ManagerHandle::updatePendingStatus(const std::vector<NodeInfo>& nodes) const {
    return runningManager(*link_).updatePendingStatus(nodes);
}

UpdateStatus ManagerHandle::updateNodes(const std::vector<NodeInfo>& nodes) const {
    return runningManager(*link_).updateNodes(nodes);
}

void ManagerHandle::updateDependencyGraph(const std::vector<NodeInfo>& parents,
                                          const DependencyNode* child, int depth) const {
    runningManager(*link_).updateDependencyGraph(parents, child, depth);
}

// Reads the link directly, not through runningManager, so it does not throw when no operation is
// running.
std::uint64_t ManagerHandle::updatePass() const { return link_->updatePass; }
