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
#include <depgraph/manager/ManagerCore.h>

#include <algorithm>
#include <unordered_set>

namespace depgraph {

std::vector<NodeInfo> ManagerCore::getBlockingCauses(const NodeInfo& info) const {
    const DependencyNode* start = findStoredNode(info);
    std::vector<const DependencyNode*> causes;
    if (start == nullptr) {
        return {};
    }
    std::unordered_set<const DependencyNode*> listed;
    std::unordered_set<const DependencyNode*> seen;
    std::vector<const DependencyNode*> work;

    // The walk through the nodes for which `passes` holds, collecting the
    // parents for which `causes` holds.
    const auto walk = [&](auto passes, auto isCause) {
        if (!passes(*start)) {
            return;
        }
        seen.clear();
        work.clear();
        seen.insert(start);
        work.push_back(start);
        while (!work.empty()) {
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
    };
    walk([](const DependencyNode& node) { return node.isBlockedByError(); },
         [](const DependencyNode& node) { return node.isInError(); });
    walk([](const DependencyNode& node) { return node.isSuppressedByDependency(); },
         [](const DependencyNode& node) { return node.isSuppressed(); });

    std::vector<NodeInfo> infos;
    infos.reserve(causes.size());
    for (const DependencyNode* cause : causes) {
        infos.emplace_back(graph_->typeName(cause->type()), cause->name());
    }
    std::sort(infos.begin(), infos.end());
    return infos;
}

}  // namespace depgraph
