// StoreView: a read-only view of one manager's store, the graph's records and
// the group that names them, for the queries and the DOT picture. Nothing in it changes
// a node or calls the host.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/store/IdentityGroup.h>
#include <depgraph/internal/store/NodeStore.h>
#include <depgraph/internal/store/TypeNodes.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace depgraph {

// Reads the stored nodes and the parent lists recorded at the last
// expansion. Holds references only: it lives no longer than the core it
// was taken from.
class StoreView {
public:
    StoreView(const NodeStore& store, const NodeGraph& graph, const IdentityGroup& names)
        : store_(store), graph_(graph), names_(names) {}

    const NodeStore& store() const { return store_; }
    const NodeGraph& graph() const { return graph_; }
    // Names a node as every manager sharing the graph does (listings, dump).
    const IdentityGroup& names() const { return names_; }

    // Calls visit(type, name, node) for every stored node, in type then name
    // order.
    template <typename Visit>
    void forEachStoredNode(Visit&& visit) const {
        const NodeGraph& graph = graph_;
        for (const auto& entry : store_) {
            const std::string& type = entry.first;
            entry.second.forEachInOrder([&](NodeId id) {
                const DependencyNode& node = graph[id];
                visit(type, node.name(), node);
            });
        }
    }
    // Calls visit(parent) for each entry of `node`'s parent list as last
    // fetched, with the node stored under the entry's type and name, or null
    // (also for an entry of a list still being fetched, not looked up yet).
    template <typename Visit>
    void forEachRecordedParent(const DependencyNode& node, Visit&& visit) const {
        const NodeGraph& graph = graph_;
        if (node.parentsUnresolved()) {
            for (const NodeInfo& info : graph.unresolvedParents(node.id())) {
                visit(findStoredNode(info));
            }
            return;
        }
        for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
            const NodeId entry = graph.parents[node.parentsBegin() + i].node();
            if (entry == kNoNode) {
                // A list being fetched: this parent is not looked up yet.
                visit(nullptr);
                continue;
            }
            const DependencyNode& parent = graph[entry];
            const TypeNodes* names = store_.typeNodes(parent.type());
            const NodeId stored = names == nullptr ? kNoNode : names->find(parent.name());
            visit(stored == kNoNode ? nullptr : &graph[stored]);
        }
    }

    // What holds a node back (BlockingCauses.cpp): the ancestors in error
    // that reach `start` through nodes all blocked by error (Errors), or the
    // suppressed ones that reach it through nodes all suppressed by
    // dependency (Suppressions), appended to `causes` unless already there,
    // in the order found. Works on at most `budget` nodes of the path;
    // returns false when it stopped for that, true when it found all.
    enum class CauseKind { Errors, Suppressions };
    static constexpr std::size_t kNoBudget = static_cast<std::size_t>(-1);
    bool collectCauses(const DependencyNode& start, CauseKind kind, std::size_t budget,
                       std::vector<const DependencyNode*>& causes) const;

    // The stored node of `info`'s type and name, or null.
    const DependencyNode* findStoredNode(const NodeInfo& info) const {
        return store_.findStoredNode(info.type(), info.name());
    }
    const DependencyNode* findStoredNode(const std::string& type, const std::string& name) const {
        return store_.findStoredNode(type, name);
    }

private:
    const NodeStore& store_;
    const NodeGraph& graph_;
    const IdentityGroup& names_;
};

}  // namespace depgraph
