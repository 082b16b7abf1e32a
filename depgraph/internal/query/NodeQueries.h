// NodeQueries: what a host can ask of a manager's nodes without changing
// them: selections in type then name order, a node's last status and what
// blocks it, the unreferenced nodes, and the graph as Graphviz DOT.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/query/StoreView.h>
#include <depgraph/node/UpdateStatus.h>

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace depgraph {

// Answers the read-only queries over a StoreView; calls no host code.
class NodeQueries {
public:
    explicit NodeQueries(const StoreView& view) : view_(view) {}

    std::vector<NodeInfo> allNodes() const;
    std::vector<NodeInfo> nodesOfType(const std::string& type) const;
    std::vector<NodeInfo> getInError() const;
    std::vector<NodeInfo> getBlockedByError() const;
    std::vector<NodeInfo> getSuppressed() const;
    std::vector<NodeInfo> getSuppressedByDependency() const;
    std::vector<NodeInfo> getPending() const;
    std::optional<UpdateStatus> getLastUpdateStatus(const NodeInfo& node) const;
    // The type and name of the node at `address` when this store names it,
    // else a default NodeInfo (also for an address that is no node).
    NodeInfo nodeToInfo(const DependencyNode* address) const;
    // BlockingCauses.cpp.
    std::vector<NodeInfo> getBlockingCauses(const NodeInfo& node) const;
    // Unreferenced.cpp.
    std::vector<NodeInfo> unreferencedNodes() const;
    std::vector<NodeInfo> unreferencedNodesOfType(const std::string& type) const;
    // DotWriter.cpp.
    void writeDot(std::ostream& out) const;

private:
    template <typename Predicate>
    std::vector<NodeInfo> selectFromNodeStore(Predicate&& predicate) const;
    // The names of `nodes` (when `onlyType` is given, of those of that type),
    // a node no longer stored here by a default NodeInfo.
    std::vector<NodeInfo> toInfos(const std::vector<NodeId>& nodes,
                                  const std::string* onlyType) const;
    // The numbered nodes no recorded edge names, in entry order; appends a
    // record of the graph to the dump file first when one is named.
    std::vector<NodeId> unreferencedEntries() const;

    StoreView view_;
};

}  // namespace depgraph
