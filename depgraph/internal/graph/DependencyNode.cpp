#include <depgraph/internal/graph/DependencyNode.h>

#include <depgraph/interfaces/IUpdateListener.h>
#include <depgraph/internal/update/StatusMerge.h>

namespace {

const DependencyNode::ListenerSet& noListeners() {
    static const DependencyNode::ListenerSet empty;
    return empty;
}

}  // namespace

void DependencyNode::create(depgraph::NodeId id, std::uint32_t type, const std::string& name,
                            IUpdateable* object, bool primary, const ListenerSet* listeners) {
    name_ = name;
    id_ = id;
    type_ = type;
    object_ = object;
    listeners_ = listeners;
    flags_ = kPending | kPendingOwn;  // new: pending for a reason of its own
    set(kPrimary, primary);
    ownResult_ = 0;
    lastOwnUpdate_ = 0;
    lastChange_ = 0;
    parentsBegin_ = 0;
    parentCount_ = 0;
    resolvedAt_ = 0;
    passResult_ = 0;
    expansionMark = {};
    pendingMark = {};
    updateMark = {};
    entry = 0;
    entryStamp = 0;
    holds = 0;
    names = 0;
    listed = 0;
}

void DependencyNode::clear() noexcept {
    // Give back the memory of a long name; short names live in the record.
    std::string().swap(name_);
    object_ = nullptr;
    listeners_ = nullptr;
    id_ = depgraph::kNoNode;
}

const DependencyNode::ListenerSet& DependencyNode::scheduledListeners() const {
    return listeners_ != nullptr ? *listeners_ : noListeners();
}

UpdateStatus DependencyNode::notifyUpdated() {
    // The set is immutable and outlives the node: a listener that registers
    // another listener gives this node a new set while we walk the old one.
    const ListenerSet& listeners = scheduledListeners();
    UpdateStatus combined;
    for (IUpdateListener* listener : listeners) {
        depgraph::mergeInto(combined, listener->nodeUpdated(object_));
    }
    return combined;
}

void DependencyNode::notifyDeleted() {
    const ListenerSet& listeners = scheduledListeners();
    for (IUpdateListener* listener : listeners) {
        listener->nodeDeleted(object_);
    }
}
