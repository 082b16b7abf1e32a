// Why a node is not updated: the failed and the suppressed ancestors that
// hold it back.
//
// A node blocked by error is blocked by every ancestor in error that reaches
// it through nodes all blocked by error; a node suppressed by dependency is
// held back by every suppressed ancestor that reaches it through nodes all
// suppressed by dependency. Each is a walk up the parent lists recorded at
// the last expansion, through the nodes in the one state, with a work list
// and a set of the nodes seen: every ancestor is looked at once, and no
// host code is called.
#include <depgraph/internal/query/NodeQueries.h>
#include <depgraph/internal/query/StoreView.h>

#include <algorithm>
#include <unordered_set>

namespace depgraph {

bool StoreView::collectCauses(const DependencyNode& start, CauseKind kind, std::size_t budget,
                              std::vector<const DependencyNode*>& causes) const {
    const bool errors = kind == CauseKind::Errors;
    const auto passes = [errors](const DependencyNode& node) {
        return errors ? node.isBlockedByError() : node.isSuppressedByDependency();
    };
    const auto isCause = [errors](const DependencyNode& node) {
        return errors ? node.isInError() : node.isSuppressed();
    };
    if (!passes(start)) {
        return true;
    }
    std::unordered_set<const DependencyNode*> seen{&start};
    std::unordered_set<const DependencyNode*> listed(causes.begin(), causes.end());
    std::vector<const DependencyNode*> work{&start};
    std::size_t visited = 0;
    while (!work.empty()) {
        if (visited++ == budget) {
            return false;
        }
        const DependencyNode* node = work.back();
        work.pop_back();
        forEachRecordedParent(*node, [&](const DependencyNode* parent) {
            if (parent == nullptr) {
                return;
            }
            if (isCause(*parent) && listed.insert(parent).second) {
                causes.push_back(parent);
            }
            if (passes(*parent) && seen.insert(parent).second) {
                work.push_back(parent);
            }
        });
    }
    return true;
}

std::vector<NodeInfo> NodeQueries::getBlockingCauses(const NodeInfo& info) const {
    const DependencyNode* start = view_.findStoredNode(info);
    if (start == nullptr) {
        return {};
    }
    std::vector<const DependencyNode*> causes;
    view_.collectCauses(*start, StoreView::CauseKind::Errors, StoreView::kNoBudget, causes);
    view_.collectCauses(*start, StoreView::CauseKind::Suppressions, StoreView::kNoBudget, causes);
    std::vector<NodeInfo> infos;
    infos.reserve(causes.size());
    for (const DependencyNode* cause : causes) {
        infos.emplace_back(view_.graph().typeName(cause->type()), cause->name());
    }
    std::sort(infos.begin(), infos.end());
    return infos;
}

}  // namespace depgraph
