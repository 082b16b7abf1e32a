// NodeLookup: finds the node that stands for a NodeInfo in one manager's
// store, creating it (and replacing a stored node without an object) where
// the store has none with an object.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/core/Registrations.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/TypeNodes.h>

#include <string>
#include <vector>

class IUpdateable;

namespace depgraph {

// Told of the nodes a lookup creates and of those it replaces under a name.
class LookupChanges {
public:
    // `id` was created: the next refresh asks it for its parents.
    virtual void nodeCreated(NodeId id) = 0;
    // `id` was replaced under its name and left the store.
    virtual void nodeReplaced(NodeId id) = 0;

protected:
    ~LookupChanges() = default;
};

// Looks nodes up by type and name in one store, creating what is missing.
class NodeLookup {
public:
    // `lazyBarred` is set when a node is created without an object or not
    // primary (see ManagerCore::lazyBarred_).
    NodeLookup(NodeGraph& graph, NodeStore& store, const Registrations& registrations,
               LookupChanges& changes, bool& lazyBarred)
        : graph_(graph),
          store_(store),
          registrations_(registrations),
          changes_(changes),
          lazyBarred_(lazyBarred) {}
    NodeLookup(const NodeLookup&) = delete;
    NodeLookup& operator=(const NodeLookup&) = delete;

    NodeGraph& graph() const { return graph_; }
    NodeStore& store() const { return store_; }

    // `requestedBy` is the child whose parent list names `info`, or kNoNode
    // for a lookup the host asked for; the not-found error names it.
    NodeId lookup(const NodeInfo& info, NodeId requestedBy = kNoNode);
    // The same with `type`'s entry of the store found and the fields read.
    NodeId lookup(TypeNodes& names, const std::string& type, const std::string& name,
                  const NodeInfo& info, NodeId requestedBy = kNoNode);
    // The node stored under `type` and `name`, or null; creates nothing.
    DependencyNode* getExistingNode(const std::string& type, const std::string& name);
    // Looks each of `infos` up, appending the nodes to `out`.
    void appendNodes(const std::vector<NodeInfo>& infos, std::vector<NodeId>& out);

private:
    // Creates the node for `info` under `type` and `name` (`type`'s entry
    // `names`), where none with an object is stored: the object source's
    // answer, the "CREATE" event, and the stored node without an object
    // replaced. `type` and `name` must not change while the host is called.
    NodeId create(TypeNodes& names, const std::string& type, const std::string& name,
                  const NodeInfo& info, NodeId requestedBy);
    IUpdateable* getUpdateableObject(const NodeInfo& info, NodeId requestedBy);
    // Throws depgraph::NodeNotFoundError unless a handler accepts `info`;
    // `requestedBy` is the child whose parent list named it, or kNoNode.
    void onNoUpdateableForNode(const NodeInfo& info, NodeId requestedBy) const;

    NodeGraph& graph_;
    NodeStore& store_;
    const Registrations& registrations_;
    LookupChanges& changes_;
    bool& lazyBarred_;
};

}  // namespace depgraph
