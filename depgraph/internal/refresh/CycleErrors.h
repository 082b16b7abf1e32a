// CycleErrors: the errors a refresh throws on a cycle, and the cycle check
// over the edges the entry order records.
//
// Internal to the library.
#pragma once

#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/internal/query/StoreView.h>

#include <exception>
#include <string>
#include <vector>

namespace depgraph {

// Finds and reports cycles in the graph one store sees, naming nodes as
// the view does.
class CycleErrors {
public:
    explicit CycleErrors(const StoreView& view) : view_(view) {}
    CycleErrors(const CycleErrors&) = delete;
    CycleErrors& operator=(const CycleErrors&) = delete;

    // Returns when the edges of the entry order hold no cycle; otherwise
    // throws depgraph::CycleError "Dag has cycles" listing, in entry order,
    // the nodes on the search path that met the cycle. The search starts
    // from each node in entry order and follows the edges in list order.
    void checkRecordedGraph() const;
    // Throws what the cycle check threw (`error`) with the parents and child
    // where the cycle was caught added to its message: a depgraph::CycleError
    // keeps its cycle and listing; anything else becomes a std::runtime_error.
    [[noreturn]] void throwCyclic(const std::vector<NodeInfo>& parents, const DependencyNode& child,
                                  const std::exception& error) const;
    // Throws depgraph::CycleError "Dag has cycles" listing the cycle that
    // `path` (each node a child of the one before) closes at `repeated`.
    [[noreturn]] void throwCycle(NodeId repeated, const std::vector<NodeId>& path) const;

private:
    std::string makeCyclicErrorMessage(const std::vector<NodeInfo>& parents,
                                       const DependencyNode& child,
                                       const std::exception& error) const;
    // The name the listings give node `id`: its identity when a manager
    // sharing the graph names it.
    NodeInfo entryName(NodeId id) const { return view_.names().name(id); }
    // The node's type and name when this store names it, else empty.
    NodeInfo infoOf(const DependencyNode& node) const {
        return view_.store().names(node)
                   ? NodeInfo(view_.graph().typeName(node.type()), node.name())
                   : NodeInfo();
    }

    StoreView view_;
};

}  // namespace depgraph
