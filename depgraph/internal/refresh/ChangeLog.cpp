// The change log's records and its knowledge state across a refresh.
#include <depgraph/internal/refresh/ChangeLog.h>
#include <depgraph/internal/refresh/WorkingLists.h>

#include <algorithm>

namespace depgraph {

ChangeLog::ChangeLog(const ChangeLog& other)
    : toAsk_(other.toAsk_),
      removed_(other.removed_),
      relinked_(other.relinked_),
      known_(other.known_ == Knowledge::AskAll ? Knowledge::AskAll : Knowledge::Unsure) {}

void ChangeLog::finishRefresh(bool incremental, bool succeeded, std::uint64_t operatorChanges) {
    run_ = Run::None;
    if (!succeeded) {
        if (incremental) {
            known_ = Knowledge::Unsure;
            // Everything this refresh had to ask is asked again by the next one.
            for (const NodeId id : asking_) {
                toAsk_.push_back(id | kReportBit);
            }
        } else {
            known_ = Knowledge::AskAll;
        }
    } else if (incremental) {
        operatorChanges_ = operatorChanges;
    } else {
        known_ = Knowledge::Unsure;
    }
    asking_.clear();
    releaseLarge(asking_);
}

void ChangeLog::takeToAsk(std::vector<NodeId>& into) {
    into.clear();
    // The two lists trade their memory, so that neither is copied.
    into.swap(toAsk_);
    for (NodeId& id : into) {
        id &= ~kReportBit;
    }
}

void ChangeLog::dropAll() {
    std::vector<NodeId>().swap(toAsk_);
    std::vector<NodeId>().swap(removed_);
    std::vector<NodeId>().swap(relinked_);
}

void ChangeLog::forgetAnswered(const NodeGraph& graph) {
    toAsk_.erase(std::remove_if(toAsk_.begin(), toAsk_.end(),
                                [&](NodeId entry) {
                                    const NodeId id = entry & ~kReportBit;
                                    return (entry & kReportBit) == 0 && graph[id].id() == id &&
                                           graph[id].parentsKnown();
                                }),
                 toAsk_.end());
    if (toAsk_.empty()) {
        releaseLarge(toAsk_);
    }
}

}  // namespace depgraph
