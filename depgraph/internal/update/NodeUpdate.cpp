// The update of one node, around the update of its parents: what it answers
// at once, and what it does once its parents have answered.
#include <depgraph/internal/graph/DependencyNode.h>

#include <depgraph/contracts/IUpdateable.h>
#include <depgraph/contracts/LogRecord.h>
#include <depgraph/internal/update/StatusMerge.h>

#include <utility>

using depgraph::kLogLevel;
using depgraph::writeLogRecord;

namespace {

constexpr std::int32_t kNotOk = UpdateStatus::Suppressed | UpdateStatus::Error;

}  // namespace

DependencyNode::UpdateStart DependencyNode::startUpdate(bool primaryOnly, std::uint32_t pass,
                                                        std::int32_t& result) {
    writeLogRecord(kLogLevel, "DependencyNode::update for ", *this);
    const bool primary = isPrimary();
    const bool wanted = primary || !primaryOnly;
    writeLogRecord(kLogLevel, isSuppressed(), " ", wanted, " ", primary, " ", primaryOnly);
    if (isSuppressed()) {
        result = UpdateStatus::Suppressed;
        return UpdateStart::Answered;
    }
    if (!wanted || !isPending()) {
        result = 0;
        return UpdateStart::Answered;
    }
    if (updateMark.isOnPath(pass)) {
        return UpdateStart::InProgress;
    }
    if (updateMark.isDone(pass)) {
        // Worked on earlier in this pass and still pending: it failed, or was
        // held back. Answer as then, without asking parents or object again.
        result = passResult_;
        return UpdateStart::Answered;
    }
    updateMark.enter(pass);
    writeLogRecord(kLogLevel, "Call getParents from DependencyNode::update for ", *this);
    return UpdateStart::NeedsParents;
}

void DependencyNode::reenterUpdate(std::uint32_t pass) {
    updateMark.enter(pass);
    writeLogRecord(kLogLevel, "Call getParents from DependencyNode::update for ", *this);
}

UpdateStatus DependencyNode::finishUpdate(std::int32_t parentsResult, std::uint32_t pass,
                                          bool cutOff, std::uint32_t stamp) {
    if (!beginFinish(parentsResult, pass, cutOff)) {
        return UpdateStatus();
    }
    return endFinish(object_ == nullptr ? UpdateStatus(UpdateStatus::Error, "Object not found.")
                                        : object_->update(),
                     parentsResult, pass, stamp);
}

bool DependencyNode::beginFinish(std::int32_t parentsResult, std::uint32_t pass, bool cutOff,
                                 bool keepStates) {
    const bool blocked = parentsResult >= UpdateStatus::Error;
    const bool heldBack = (parentsResult & UpdateStatus::Suppressed) != 0;
    if (!keepStates || blocked || heldBack || cutOff) {
        set(kBlockedByError, blocked);
        set(kSuppressedByDependency, heldBack);
    }
    writeLogRecord(kLogLevel, "Call IUpdateable::update from DependencyNode::update for ", *this);

    if (blocked || heldBack) {
        // Stays pending, and is updated as today once it may be.
        set(kPendingOwn, true);
    } else if (cutOff) {
        // Nothing it depends on changed: done without asking the object.
        set(kPending | kPendingOwn, false);
    } else {
        return true;
    }
    passResult_ = parentsResult;
    updateMark.finish(pass);
    return false;
}

UpdateStatus DependencyNode::endFinish(UpdateStatus own, std::int32_t parentsResult,
                                       std::uint32_t pass, std::uint32_t stamp) {
    set(kBlockedByError | kSuppressedByDependency, false);  // as beginFinish found
    if ((own.result & UpdateStatus::Updated) != 0 && (own.result & kNotOk) == 0 &&
        listeners_ != nullptr && !listeners_->empty()) {
        depgraph::mergeInto(own, notifyUpdated());
    }
    const bool failed = (own.result & kNotOk) != 0;
    set(kPending | kPendingOwn, failed);
    set(kInError, (own.result & UpdateStatus::Error) != 0);
    lastOwnUpdate_ = stamp;
    if ((own.result & UpdateStatus::Updated) != 0) {
        lastChange_ = stamp;
    }
    passResult_ = own.result | parentsResult;
    updateMark.finish(pass);
    return own;
}
