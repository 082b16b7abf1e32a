/*
 * Connects a node to its listener set and to the manager handle through which the graph above it
 * is expanded. Both notify methods hand the node's object pointer to the listeners in set order;
 * only notifyUpdated() collects their answers into one status.
 */
#include <depgraph/node/DependencyNode.h>

#include <depgraph/interfaces/IUpdateListener.h>
#include <depgraph/node/StatusMerge.h>

#include <utility>

namespace {

// One static empty set lets scheduledListeners() return a reference even while listeners_ is null.
const DependencyNode::ListenerSet& noListeners() {
    static const DependencyNode::ListenerSet empty;
    return empty;
}

}  // namespace

DependencyNode::DependencyNode(IUpdateable* object, const ManagerHandle& owner, bool primary,
                               SharedListeners listeners)
    : object_(object), owner_(owner), primary_(primary), listeners_(std::move(listeners)) {}

const DependencyNode::ListenerSet& DependencyNode::scheduledListeners() const {
    return listeners_ ? *listeners_ : noListeners();
}

void DependencyNode::setScheduledListeners(SharedListeners listeners) {
    listeners_ = std::move(listeners);
}

void DependencyNode::updateDependencyGraph(int depth) {
    // If this fetch throws, the manager is not called and records no edges.
    const std::vector<NodeInfo>& parents = getParents();
    owner_.updateDependencyGraph(parents, this, depth);
}

UpdateStatus DependencyNode::notifyUpdated() {
    // Hold the set: a listener may register another listener, which gives
    // this node a new set while we walk the old one.
    const SharedListeners listeners = listeners_;
    UpdateStatus combined;
    if (!listeners) {
        return combined;
    }
    for (IUpdateListener* listener : *listeners) {
        // Flags accumulate from 0: answers of 1 and 4 give 5.
        depgraph::mergeInto(combined, listener->nodeUpdated(object_));
    }
    return combined;
}

void DependencyNode::notifyDeleted() {
    const SharedListeners listeners = listeners_;
    if (!listeners) {
        return;
    }
    for (IUpdateListener* listener : *listeners) {
        listener->nodeDeleted(object_);
    }
}
