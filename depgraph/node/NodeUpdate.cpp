// The update of one node: parents first, then its own object and listeners.
#include <depgraph/node/DependencyNode.h>

#include <depgraph/contracts/IUpdateable.h>
#include <depgraph/contracts/LogRecord.h>
#include <depgraph/node/StatusMerge.h>

#include <utility>

using depgraph::kLogLevel;
using depgraph::writeLogRecord;

namespace {

constexpr std::int32_t kNotOk = UpdateStatus::Suppressed | UpdateStatus::Error;

}  // namespace

UpdateStatus DependencyNode::update(bool primaryOnly) {
    UpdateStatus answer;
    const std::uint64_t pass = owner_.updatePass();
    if (startUpdate(primaryOnly, pass, answer) != UpdateStart::NeedsParents) {
        // InProgress cannot happen here: this entry point is only used at the
        // top of a pass, and the pass below it reports cycles itself.
        return answer;
    }
    const UpdateStatus parents = owner_.updateNodes(getParents());
    UpdateStatus own = finishUpdate(parents.result, pass);
    depgraph::mergeInto(own, parents);
    return own;
}

DependencyNode::UpdateStart DependencyNode::startUpdate(bool primaryOnly, std::uint64_t pass,
                                                        UpdateStatus& answer) {
    writeLogRecord(kLogLevel, "DependencyNode::update for ", *this);
    const bool wanted = primary_ || !primaryOnly;
    writeLogRecord(kLogLevel, suppressed_, " ", wanted, " ", primary_, " ", primaryOnly);
    if (suppressed_) {
        answer = UpdateStatus(UpdateStatus::Suppressed, std::string());
        return UpdateStart::Answered;
    }
    if (!wanted || !pending_) {
        answer = UpdateStatus();
        return UpdateStart::Answered;
    }
    if (updateMark.isOnPath(pass)) {
        return UpdateStart::InProgress;
    }
    if (updateMark.isDone(pass)) {
        // Worked on earlier in this pass and still pending: it failed, or was
        // held back. Answer as then, without asking parents or object again.
        answer = UpdateStatus(passResult_, std::string());
        return UpdateStart::Answered;
    }
    updateMark.enter(pass);
    writeLogRecord(kLogLevel, "Call getParents from DependencyNode::update for ", *this);
    return UpdateStart::NeedsParents;
}

UpdateStatus DependencyNode::finishUpdate(std::int32_t parentsResult, std::uint64_t pass) {
    blockedByError_ = parentsResult >= UpdateStatus::Error;
    suppressedByDependency_ = (parentsResult & UpdateStatus::Suppressed) != 0;
    writeLogRecord(kLogLevel, "Call IUpdateable::update from DependencyNode::update for ", *this);

    UpdateStatus own;
    if (!blockedByError_ && !suppressedByDependency_) {
        if (object_ == nullptr) {
            own = UpdateStatus(UpdateStatus::Error, "Object not found.");
        } else {
            own = object_->update();
        }
        if ((own.result & UpdateStatus::Updated) != 0 && (own.result & kNotOk) == 0) {
            depgraph::mergeInto(own, notifyUpdated());
        }
        pending_ = (own.result & kNotOk) != 0;
        inError_ = (own.result & UpdateStatus::Error) != 0;
    }
    passResult_ = own.result | parentsResult;
    updateMark.finish(pass);
    return own;
}
