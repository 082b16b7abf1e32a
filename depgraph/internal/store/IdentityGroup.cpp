// Naming nodes through every manager sharing a graph.
#include <depgraph/internal/store/IdentityGroup.h>

#include <depgraph/internal/graph/NodeGraph.h>

#include <algorithm>

namespace depgraph {

NodeNamer::~NodeNamer() = default;

// Gone members are swept only here, so the list holds the live ones plus those that died since the
// last join; a namer joined twice is listed twice.
void IdentityGroup::join(const std::shared_ptr<NodeNamer>& namer) {
    members_.erase(std::remove_if(members_.begin(), members_.end(),
                                  [](const std::weak_ptr<NodeNamer>& member) {
                                      return member.expired();
                                  }),
                   members_.end());
    members_.emplace_back(namer);
}

NodeInfo IdentityGroup::name(NodeId id) const {
    const DependencyNode& node = graph_->pool[id];
    // The pool is indexed before this test, so the test cannot catch an id the pool cannot index.
    if (node.id() != id) {
        return NodeInfo();
    }
    for (const auto& member : members_) {
        // The lock keeps the member alive while it is asked. Whichever member answers first, the
        // identity is the same, as it is read from the node.
        if (const auto namer = member.lock()) {
            if (namer->names(node)) {
                return NodeInfo(graph_->typeName(node.type()), node.name());
            }
        }
    }
    return NodeInfo();
}

void IdentityGroup::forgetUnheld() {
    for (const auto& member : members_) {
        if (const auto namer = member.lock()) {
            namer->forgetUnheld();
        }
    }
}

}  // namespace depgraph
