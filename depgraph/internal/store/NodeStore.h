// NodeStore: the nodes one manager stores, by type and name, and the nodes it
// replaced and still names.
//
// Layout:
//   types_     a TypeNodes per type, keyed and walked in type name order, so
//              that a walk over the store runs by type, then name; entries
//              are never removed, so a reference to one stays valid for the
//              store's life
//   byTypeId_  the same entries by the graph's type id (null: no entry)
//   replaced_  nodes this store replaced under a name: it names them while
//              something holds them, and forgets them (forgetUnheld) after a
//              start of the entry order, when nothing can ask for their names
//
// A node is stored here when its type's entry holds its id under its name;
// storedHere() is that test for a node id, stores() for a live record.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/StoreRanks.h>
#include <depgraph/internal/store/TypeNodes.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace depgraph {

class NodeNamer;

// Keeps one manager's names of nodes over the records of a shared graph.
class NodeStore {
public:
    using Map = std::map<std::string, TypeNodes>;

    explicit NodeStore(NodeGraph& graph) : graph_(&graph) {}
    // The same names over the same graph. Holds nothing by itself: the
    // owner calls holdAll() once nothing else can fail.
    NodeStore(const NodeStore& other);
    NodeStore& operator=(const NodeStore&) = delete;

    // The entries, in type order.
    Map::iterator begin() { return types_.begin(); }
    Map::iterator end() { return types_.end(); }
    Map::const_iterator begin() const { return types_.begin(); }
    Map::const_iterator end() const { return types_.end(); }
    Map::iterator find(const std::string& type) { return types_.find(type); }
    Map::const_iterator find(const std::string& type) const { return types_.find(type); }
    // The entries as a map, for readers that take one (StoreRanks).
    operator const Map&() const { return types_; }

    // `type`'s entry, added when there is none.
    TypeNodes& typeNodes(const std::string& type);
    // The entry of the graph's type `typeId`, or null.
    TypeNodes* typeNodes(std::uint32_t typeId) const {
        return typeId < byTypeId_.size() ? byTypeId_[typeId] : nullptr;
    }

    // The node stored under `type` and `name`, or null.
    const DependencyNode* findStoredNode(const std::string& type, const std::string& name) const;
    // Whether `id` is the node stored under its name here (false for a free
    // slot).
    bool storedHere(NodeId id) const {
        const DependencyNode& node = (*graph_)[id];
        return node.id() == id && stores(node);
    }
    // The same test, read from the store's numbers where `ranked` (they
    // describe the store as it is now) instead of by name.
    bool storedHere(NodeId id, const StoreRanks& ranks, bool ranked) const {
        return ranked ? ranks.of(id) != StoreRanks::kNone : storedHere(id);
    }
    // Whether the live record `node` is stored under its name here.
    bool stores(const DependencyNode& node) const {
        const TypeNodes* names = typeNodes(node.type());
        return names != nullptr && names->find(node.name()) == node.id();
    }
    // Whether this store names `node`: stores it, or replaced it and still
    // names it.
    bool names(const DependencyNode& node) const {
        return stores(node) || replaced_.count(node.id()) != 0;
    }

    // Makes room to name one more replaced node, so that keepNamed() after
    // it cannot fail.
    void reserveReplaced() { replaced_.reserve(replaced_.size() + 1); }
    // `replaced` left its name to another node: this store still names it.
    void keepNamed(NodeId replaced);
    // Stops naming the replaced nodes nothing holds.
    void forgetUnheld();

    // Holds every stored node and names every replaced one (for a copy);
    // releaseAll() gives both back.
    void holdAll();
    void releaseAll();

private:
    // Calls onStored for every stored node, then onReplaced for every
    // replaced one it names.
    void forEachKept(void (NodeGraph::*onStored)(NodeId), void (NodeGraph::*onReplaced)(NodeId));

    NodeGraph* graph_;
    Map types_;
    std::vector<TypeNodes*> byTypeId_;
    std::unordered_set<NodeId> replaced_;
};

// The store's part in naming nodes for the group.
std::shared_ptr<NodeNamer> namerOf(NodeStore& store);

}  // namespace depgraph
