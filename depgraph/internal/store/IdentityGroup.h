// IdentityGroup: names nodes for the graph that several managers share.
//
// A manager and its copies share one NodeGraph (node records, parent lists
// and entry order), and each node holds its identity (type, name) once.
// Which managers name a node is up to each manager (a NodeNamer): a manager
// names the nodes it stores, and the nodes it replaced in its store until
// nothing holds them once the entry order starts over (see NodeStore). The cycle listings and dump records over the entry order name
// nodes through the group: a node is named by its identity when a live
// member names it, and by a default NodeInfo when no member does any more
// (or the id is no live node of the graph).
//
// The group refers to its members weakly: a manager that is destroyed or
// assigned over stops naming nodes, while a moved manager keeps its core and
// so keeps naming its nodes.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>

#include <cstdint>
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
    // Forgets replaced nodes that nothing holds any more: once the entry
    // order starts over nothing can ask for their names.
    virtual void forgetUnheld() = 0;
};

class IdentityGroup {
public:
    explicit IdentityGroup(std::shared_ptr<const NodeGraph> graph) : graph_(std::move(graph)) {}

    // Adds `namer` as the last member; forgets members already gone.
    void join(const std::shared_ptr<NodeNamer>& namer);

    // The identity of node `id` when a live member names it, else a default
    // NodeInfo.
    NodeInfo name(std::uint32_t id) const;

    // Every live member forgets the replaced nodes nothing holds.
    void forgetUnheld();

private:
    std::shared_ptr<const NodeGraph> graph_;
    std::vector<std::weak_ptr<NodeNamer>> members_;
};

}  // namespace depgraph
