// IdentityGroup: names nodes for a validater state that several managers
// share.
//
// A manager and its copies share one validater state and one set of node
// records, and each node holds its identity (type, name) once. Which
// managers name a node is up to each manager (a NodeNamer): a manager names
// the nodes it stores, and the nodes it replaced in its store until nothing
// holds them at a reset of the validater (see NodeStore). The validater
// names the vertices of its graph (in cycle listings and dump records)
// through the group: a node is named by its identity when a live member names it, and by
// a default NodeInfo when no member does any more (or the address is no
// node of the group at all).
//
// The group refers to its members weakly: a manager that is destroyed or
// assigned over stops naming nodes, while a moved manager keeps its core and
// so keeps naming its nodes.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>

#include <memory>
#include <vector>

class DependencyNode;

namespace depgraph {

class NodeGraph;

// One manager's part in naming nodes.
class NodeNamer {
public:
    virtual ~NodeNamer();
    // Whether this manager names `node`.
    virtual bool names(const DependencyNode& node) const = 0;
    // Forgets replaced nodes that nothing holds any more: after a reset of
    // the validater nothing can ask for their names.
    virtual void forgetUnheld() = 0;
};

class IdentityGroup {
public:
    explicit IdentityGroup(std::shared_ptr<const NodeGraph> graph) : graph_(std::move(graph)) {}

    // Adds `namer` as the last member; forgets members already gone.
    void join(const std::shared_ptr<NodeNamer>& namer);

    // The identity of `node` when a live member names it, else a default
    // NodeInfo.
    NodeInfo name(const DependencyNode* node) const;

    // Every live member forgets the replaced nodes nothing holds.
    void forgetUnheld();

private:
    std::shared_ptr<const NodeGraph> graph_;
    std::vector<std::weak_ptr<NodeNamer>> members_;
};

}  // namespace depgraph
