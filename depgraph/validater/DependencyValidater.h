// DependencyValidater: records the dependency graph and checks it.
//
// The validater knows nodes only by address and never dereferences one. Each
// address given to addDependencies() becomes a vertex, numbered in order of
// first appearance since the last reset(); each (child, parent) pair becomes
// an edge from the child's vertex to the parent's, kept in the order added
// (repeats and self-loops included). validate() throws when the edges form a
// cycle, naming the nodes through the function given at construction.
//
// A validater is a handle: copies share one graph, so what one copy adds or
// resets every copy sees. A moved-from validater behaves as a new, empty one
// with the same naming function.
//
// When the environment variable ZEB_DEPMGR_DAG_DUMPFILE names a file, every
// unreferencedNodes() call appends a text picture of the graph to it. The
// variable is read once per graph state (a validater and its copies).
//
// Every operation runs in time linear in vertices plus edges and uses no
// recursion, so graphs of any depth are handled.
#pragma once

#include <depgraph/Export.h>
#include <depgraph/contracts/NodeInfo.h>

#include <functional>
#include <memory>
#include <vector>

class DependencyNode;

// Records a dependency graph of nodes known by address and checks it for
// cycles; copies share one graph.
class DEPGRAPH_EXPORT DependencyValidater {
public:
    explicit DependencyValidater(std::function<NodeInfo(const DependencyNode*)> nodeToInfo);
    DependencyValidater(const DependencyValidater& other);
    DependencyValidater& operator=(const DependencyValidater& other);
    DependencyValidater(DependencyValidater&& other);
    DependencyValidater& operator=(DependencyValidater&& other);
    ~DependencyValidater();

    // Records one edge from `child` to each element of `parents`, in order.
    void addDependencies(const DependencyNode* child, const std::vector<DependencyNode*>& parents);

    // Returns when the graph has no cycle. Otherwise throws
    // depgraph::CycleError (a std::runtime_error, <depgraph/Errors.h>) whose
    // message is "Dag has cycles", a line feed, "The following nodes form a
    // dependency cycle:", a line feed, then one line per node on the search
    // path that met the cycle (the cycle and the nodes that led the search
    // into it), in vertex order; its cycle() is the cycle alone, in order,
    // and its listed() the nodes of those lines. The search goes from each
    // vertex in turn, in vertex order, along the edges in the order added,
    // and stops at the first edge into a vertex on its path. The naming
    // function is called only for those lines; what it throws
    // (std::bad_function_call when it is empty) passes out. Should the check itself fail (for example
    // for lack of memory), that failure's message takes the place of "Dag has
    // cycles" when a second search finds the cycle; otherwise it comes out in
    // an exception derived directly from std::exception.
    void validate();

    // The nodes no edge points to, in vertex order. First appends a record of
    // the graph to the dump file when ZEB_DEPMGR_DAG_DUMPFILE names one.
    std::vector<const DependencyNode*> unreferencedNodes() const;

    // Forgets every vertex and edge; the next new address gets vertex 0.
    void reset();

private:
    struct Impl;
    friend struct DependencyValidaterAccess;  // the library's internal view of Impl

    std::shared_ptr<Impl> impl_;
};
