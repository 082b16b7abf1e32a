// DependencyValidater::Impl: the state that validater handles share.
//
// Internal to the library (and its internal tests); hosts never see it. The
// Impl owns the vertex map (node address <-> vertex index), the graph (one
// out-edge list per vertex), the function that names a node, and the reader
// of the dump-file variable. It never dereferences a node address.
#pragma once

#include <depgraph/Export.h>
#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/contracts/StringFromEnvironment.h>
#include <depgraph/validater/DependencyValidater.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The environment variable that names the graph dump file.
inline constexpr const char* kDumpFileVariable = "ZEB_DEPMGR_DAG_DUMPFILE";

// Thrown by the cycle report when the cycle check failed for a reason other
// than a cycle and a repeated search finds none: carries the original
// failure's message. Derives from std::exception only, so that it cannot be
// mistaken for the runtime_error of a detected cycle.
class CycleCheckError : public std::exception {
public:
    explicit CycleCheckError(const std::string& message);
    const char* what() const noexcept override;

private:
    std::shared_ptr<const std::string> message_;  // shared: copying never throws
};

// Two-way map between node addresses and vertex indices, both sides unique.
// Owns no nodes. Indices are dense: entry i belongs to vertex i.
class VertexMap {
public:
    // The index recorded for `address`, if any.
    std::optional<std::size_t> find(const DependencyNode* address) const;
    // The address recorded for `index`, or nothing when the index has no entry.
    std::optional<const DependencyNode*> addressOf(std::size_t index) const;
    // The index of `address` and false when it is recorded; otherwise records
    // it as the next index (size()) and returns that and true. On failure (out
    // of memory) the map is left as it was.
    std::pair<std::size_t, bool> insert(const DependencyNode* address);
    // Forgets the entry with the highest index (undoes an insert).
    void removeLast() noexcept;
    std::size_t size() const { return addresses_.size(); }
    void clear();

private:
    std::unordered_map<const DependencyNode*, std::size_t> indices_;
    std::vector<const DependencyNode*> addresses_;  // indexed by vertex
};

// The recorded graph: one list of out-edges per vertex, indexed by vertex;
// each out-edge is the index of its target, in the order the edges were added.
using ValidaterOutEdges = std::vector<std::size_t>;
using ValidaterGraph = std::vector<ValidaterOutEdges>;

// The shared state of a validater and its copies (see the top of this file).
// Hidden from the shared library's symbol table although nested in an
// exported class.
struct DEPGRAPH_NO_EXPORT DependencyValidater::Impl {
    using NodeToInfo = std::function<NodeInfo(const DependencyNode*)>;
    using OutEdges = ValidaterOutEdges;
    using Graph = ValidaterGraph;

    explicit Impl(NodeToInfo nodeToInfo);

    // The vertex of `address`, adding one (next index) when the address is new.
    std::size_t vertexOf(const DependencyNode* address);
    // One edge from child's vertex to each parent's vertex, in order; the
    // child's vertex is looked up (or added) first.
    void addDependencies(const DependencyNode* child, const std::vector<DependencyNode*>& parents);

    // Depth-first search from each unvisited vertex in index order, edges in
    // list order; true at the first edge into a vertex still on the path.
    bool hasCycle() const;
    // Runs the same search and returns the vertices still on the search path
    // when it met the cycle (cycle plus lead-in), in ascending index order;
    // empty when there is no cycle.
    std::vector<std::size_t> cyclePath() const;
    // Returns when there is no cycle; otherwise throws through reportCycle().
    void validate() const;
    // Always throws: std::runtime_error naming the cycle's vertices after
    // e.what(), or CycleCheckError(e.what()) when no cycle is found.
    [[noreturn]] void reportCycle(const std::exception& e) const;

    // The node of vertex `index`, or type "<UNKNOWN>" and name "Index=<index>"
    // when the index has no entry.
    NodeInfo indexToInfo(std::size_t index) const;
    // Vertices no edge points to, ascending.
    std::vector<std::size_t> unreferencedIndices() const;
    // Their addresses; first appends a dump record of the graph.
    std::vector<const DependencyNode*> unreferencedNodes() const;

    // Appends one record of the graph, headed by `label`, to the file that the
    // dump-file variable names, in a single append so that concurrent writers
    // never mix their records; does nothing when the variable is not set and
    // silently writes nothing when the file cannot be opened.
    void dumpGraph(const std::string& label) const;

    // Forgets all vertices and edges; keeps the naming function and whatever
    // the dump-file reader has already read.
    void reset();

    VertexMap vertexMap;
    Graph graph;
    NodeToInfo nodeToInfo;
    StringFromEnvironment dumpFile;
};

// The library's way in to a validater's shared state.
struct DependencyValidaterAccess {
    using Impl = DependencyValidater::Impl;

    static Impl& impl(DependencyValidater& validater) { return *validater.impl_; }
    static const Impl& impl(const DependencyValidater& validater) { return *validater.impl_; }
};
