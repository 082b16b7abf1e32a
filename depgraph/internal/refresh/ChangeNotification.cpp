// Reports of created, modified and deleted nodes.
#include <depgraph/internal/core/ManagerCore.h>

#include <depgraph/contracts/INodeListener.h>

#include <stdexcept>

namespace depgraph {

// Turns one reported event into a status change on the node and a record in nodeChanges_, ignoring
// implementation nodes even while pruning.
void ManagerCore::notify(int event, const NodeInfo& info) {
    if (isImplementationNode(info)) {
        return;
    }
    if (pruning_ && event != INodeListener::DeleteNode) {
        throw std::runtime_error("DeleteNode is the only event type allowed while pruning.");
    }
    settlePending(*graph_);
    OperationScope operation(*this);
    switch (event) {
        case INodeListener::ModifyNode: {
            DependencyNode* found = node(info);
            found->setPending();
            nodeChanges_.recordReported(found->id(), true);
            break;
        }
        case INodeListener::CreateNode: {
            DependencyNode* found = node(info);
            found->setPrimary(info.isPrimary());
            // Only ever switched on here: one non-primary creation sets it, and later primary ones
            // leave it set.
            lazyBarred_ = lazyBarred_ || !info.isPrimary();
            found->setPending();
            nodeChanges_.recordReported(found->id(), true);
            break;
        }
        case INodeListener::DeleteNode:
            // A delete for a node the lookup does not find changes nothing. Otherwise the node is
            // told before removeNode() takes it out.
            if (DependencyNode* found = nodeLookup_.getExistingNode(info.type(), info.name())) {
                found->notifyDeleted();
                nodeChanges_.removeNode(info);
            }
            break;
        // An unknown event is ignored without an error, unless pruning has already rejected it
        // above.
        default:
            break;
    }
}

}  // namespace depgraph
