// The parents a node's object names, and the log records of the node's
// pending status.
#include <depgraph/internal/graph/DependencyNode.h>

#include <depgraph/contracts/IUpdateable.h>
#include <depgraph/contracts/NodeInfoFields.h>
#include <depgraph/contracts/LogRecord.h>

#include <algorithm>
#include <cstdint>
#include <utility>

using depgraph::kLogLevel;
using depgraph::writeLogRecord;

// Asks the object anew on each call and stores nothing in the node. Without an object the result
// is empty and no record is written.
std::vector<NodeInfo> DependencyNode::requestParents() const {
    if (object_ == nullptr) {
        return {};
    }
    const IUpdateable& object = *object_;
    writeLogRecord(kLogLevel, "DependencyNode::requestParents for ", object);
    std::vector<NodeInfo> found = object_->getParentInfos();
    writeLogRecord(kLogLevel, "In DependencyNode::requestParents for ", object, ", found ",
                   static_cast<std::uint64_t>(found.size()), " parents");
    // Logged before the filter, and before `found` is moved from; it must not be read after that.
    writeLogRecord(kLogLevel, "They are: ", found);

    // Filtered in place: order and repeats are kept, and the common case
    // (no implementation node) copies nothing.
    std::vector<NodeInfo> kept = std::move(found);
    // remove_if moves the parents to keep forward and erase cuts off the rest: of 5 found with 2
    // implementation nodes, 3 remain.
    kept.erase(std::remove_if(kept.begin(), kept.end(),
                              [](const NodeInfo& parent) {
                                  return depgraph::NodeInfoFields::isImplementation(parent);
                              }),
               kept.end());
    writeLogRecord(kLogLevel, "In DependencyNode::requestParents for ", object, ", finally have ",
                   static_cast<std::uint64_t>(kept.size()), " parents");
    writeLogRecord(kLogLevel, "They are are: ", kept);
    return kept;
}

// Writes a log record only; the flag changes in finishPendingStatus().
void DependencyNode::startPendingStatus() const {
    writeLogRecord(kLogLevel, "UpdatePendingStatus for ", *this);
}

// Can raise the pending flag but never clears it: a node already pending stays so when
// parentPending is false.
bool DependencyNode::finishPendingStatus(bool parentPending) {
    // Read before the flag is set, so that the first record shows the node's own state and the
    // second the combined one.
    const bool pending = isPending();
    writeLogRecord(kLogLevel, "pending, parentPending for ", *this, " is ", pending, ", ",
                   parentPending);
    set(kPending, pending || parentPending);
    writeLogRecord(kLogLevel, "pending for ", *this, " is ", isPending());
    return isPending();
}
