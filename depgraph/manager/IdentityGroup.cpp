// Naming nodes through the identity maps of every manager sharing a
// validater state.
#include <depgraph/manager/IdentityGroup.h>

#include <algorithm>

namespace depgraph {

void IdentityGroup::join(const std::shared_ptr<const IdentityMap>& map) {
    // Dropping expired members here keeps the list from growing with every manager that came and
    // went; remove_if keeps the survivors' order, so the oldest live map is still asked first.
    members_.erase(std::remove_if(members_.begin(), members_.end(),
                                  [](const std::weak_ptr<const IdentityMap>& member) {
                                      return member.expired();
                                  }),
                   members_.end());
    members_.emplace_back(map);
}

NodeInfo IdentityGroup::name(const DependencyNode* node) const {
    for (const auto& member : members_) {
        // The locked pointer keeps the map alive while it is searched and its strings are read.
        if (const auto map = member.lock()) {
            const auto found = map->find(node);
            if (found != map->end()) {
                return NodeInfo(found->second.first, found->second.second);
            }
        }
    }
    return NodeInfo();
}

}  // namespace depgraph
