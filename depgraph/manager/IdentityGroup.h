// IdentityGroup: names nodes for a validater state that several managers
// share.
//
// A manager and its copies share one validater state, but each keeps its own
// identity map (node address -> type and name) for the nodes it stores. The
// validater names the vertices of its graph (in cycle listings and dump
// records) through the group: a node is named by the first live member map
// that holds it, and by a default NodeInfo when no member holds it any more.
//
// The group refers to its members weakly: a map that its manager has dropped
// (the manager was destroyed or assigned over) stops naming nodes, while a
// moved manager keeps its map and so keeps naming its nodes.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class DependencyNode;

namespace depgraph {

using NodeIdentity = std::pair<std::string, std::string>;  // (type, name)
using IdentityMap = std::unordered_map<const DependencyNode*, NodeIdentity>;

class IdentityGroup {
public:
    // Adds `map` as the last member; forgets members already gone.
    void join(const std::shared_ptr<const IdentityMap>& map);

    // The identity of `node` in the first live member that holds it, or a
    // default NodeInfo.
    NodeInfo name(const DependencyNode* node) const;

private:
    std::vector<std::weak_ptr<const IdentityMap>> members_;
};

}  // namespace depgraph
