// Reports of created, modified and deleted nodes, and node removal.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/contracts/INodeListener.h>
#include <depgraph/interfaces/IDependencyEventLogger.h>

#include <stdexcept>

namespace depgraph {

void ManagerCore::notify(int event, const NodeInfo& info) {
    if (isImplementationNode(info)) {
        return;
    }
    if (pruning_ && event != INodeListener::DeleteNode) {
        throw std::runtime_error("DeleteNode is the only event type allowed while pruning.");
    }
    settlePending();
    OperationScope operation(*this);
    switch (event) {
        case INodeListener::ModifyNode: {
            DependencyNode* found = node(info);
            found->setPending();
            recordReported(found->id(), true);
            break;
        }
        case INodeListener::CreateNode: {
            DependencyNode* found = node(info);
            found->setPrimary(info.isPrimary());
            lazyBarred_ = lazyBarred_ || !info.isPrimary();
            found->setPending();
            recordReported(found->id(), true);
            break;
        }
        case INodeListener::DeleteNode:
            if (DependencyNode* found = getExistingNode(info.type(), info.name())) {
                found->notifyDeleted();
                removeNode(info);
            }
            break;
        default:
            break;
    }
}

void ManagerCore::removeNode(const NodeInfo& info) {
    const std::string type = info.type();
    const std::string name = info.name();
    TypeNodes& names = store_.typeNodes(type);
    const NodeId node = names.find(name);
    if (node == kNoNode) {
        return;
    }
    registrations_.eventLogger()->logEvent("DELETE", type, name);

    // The logger may have changed the store; remove only what we announced.
    if (names.find(name) != node) {
        return;
    }
    names.erase(name);
    recordRemoved(node);
    NodeGraph& graph = *graph_;
    ++graph.detachCount;
    graph.retire(node);
    ++removals_;
}

void ManagerCore::recordReported(NodeId id, bool report) {
    settlePending();
    if (!report && graph_->expansionPass != 0 && !changeLog_.refreshing()) {
        return;  // the full expansion running asks every node it creates
    }
    changeLog_.recordReported(id, report);
    updates_.offerToWalk(id);
}

void ManagerCore::recordRemoved(NodeId id) {
    settlePending();
    changeLog_.recordRemoved(id);
}

}  // namespace depgraph
