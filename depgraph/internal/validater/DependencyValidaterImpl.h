// DependencyValidater::Impl: the state that validater handles share.
//
// Internal to the library (and its internal tests); hosts never see it. The
// Impl owns the vertex map (node address <-> vertex index), the edges (one
// flat array of targets, each vertex's out-edges a run of it), the function
// that names a node, and the reader of the dump-file variable. It never
// dereferences a node address. reset() empties vertices and edges but keeps
// their memory, so a graph rebuilt on every refresh is refilled in place.
#pragma once

#include <depgraph/Export.h>
#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/contracts/StringFromEnvironment.h>
#include <depgraph/internal/validater/CycleSearch.h>
#include <depgraph/internal/validater/GraphDumpRecord.h>
#include <depgraph/validater/DependencyValidater.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// Two-way map between node addresses and vertex indices, both sides unique.
// Owns no nodes. Indices are dense: entry i belongs to vertex i.
//
// The address side is a hash map, filled by insert(); appendUnindexed() adds
// a vertex without it, for a caller that knows its addresses to be new.
class VertexMap {
public:
    // The index recorded for `address`, if any.
    std::optional<std::size_t> find(const DependencyNode* address) const;
    // The address recorded for `index`, or nothing when the index has no entry.
    std::optional<const DependencyNode*> addressOf(std::size_t index) const;
    // The address of an index known to be recorded.
    const DependencyNode* at(std::size_t index) const { return addresses_[index]; }
    // The index of `address` and false when it is recorded; otherwise records
    // it as the next index (size()) and returns that and true. On failure (out
    // of memory) the map is left as it was.
    std::pair<std::size_t, bool> insert(const DependencyNode* address);
    // Records `address` as the next index without the address side; the
    // caller guarantees it is new.
    std::size_t appendUnindexed(const DependencyNode* address);
    // Forgets the entry with the highest index (undoes an insert).
    void removeLast() noexcept;
    std::size_t size() const { return addresses_.size(); }
    // Forgets every entry; keeps the memory for the next graph.
    void clear();

private:
    std::unordered_map<const DependencyNode*, std::size_t> indices_;
    std::vector<const DependencyNode*> addresses_;  // indexed by vertex
};

// The recorded edges, flat. Each addDependencies() call appends its targets
// to one array as a run; a vertex owns its first run directly and any later
// runs through a short chain, so a vertex's out-edges are its runs in call
// order. A caller that records each node's parents in one call gives every
// vertex one run, and walking its edges is a slice of the array.
class EdgeTable {
public:
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    std::size_t vertexCount() const { return heads_.size(); }
    std::size_t edgeCount() const { return targets_.size(); }
    // Adds a vertex without edges.
    void addVertex() { heads_.emplace_back(); }
    void removeLastVertex() noexcept { heads_.pop_back(); }
    // Appends edges from `vertex` to each of `targets`, in order.
    void addEdges(std::size_t vertex, const std::uint32_t* targets, std::size_t count);
    // Calls visit(target) for each out-edge of `vertex`, in order.
    template <typename Visit>
    void forEachEdge(std::size_t vertex, Visit&& visit) const {
        const Run* run = &heads_[vertex].first;
        for (;;) {
            for (std::uint32_t i = run->begin, end = run->begin + run->count; i < end; ++i) {
                visit(static_cast<std::size_t>(targets_[i]));
            }
            if (run->next == kNone) {
                return;
            }
            run = &extra_[run->next];
        }
    }
    // A cursor over one vertex's out-edges, for the iterative search.
    struct Cursor {
        std::uint32_t at;    // next position in the targets array
        std::uint32_t end;   // end of the current run
        std::uint32_t next;  // the run after it, or kNone
    };
    Cursor begin(std::size_t vertex) const {
        const Run& run = heads_[vertex].first;
        return {run.begin, run.begin + run.count, run.next};
    }
    // The next target of `cursor`, or false when the vertex has no more edges.
    bool advance(Cursor& cursor, std::size_t& target) const {
        while (cursor.at == cursor.end) {
            if (cursor.next == kNone) {
                return false;
            }
            const Run& run = extra_[cursor.next];
            cursor = {run.begin, run.begin + run.count, run.next};
        }
        target = targets_[cursor.at++];
        return true;
    }
    // Every target, in the order added (for counting references).
    const std::vector<std::uint32_t>& targets() const { return targets_; }
    // Forgets every vertex and edge; keeps the memory.
    void clear();

private:
    struct Run {
        std::uint32_t begin = 0;
        std::uint32_t count = 0;
        std::uint32_t next = kNone;  // index into extra_
    };
    struct Head {
        Run first;
        std::uint32_t last = kNone;  // the vertex's last run in extra_, kNone: `first`
    };

    std::vector<Head> heads_;   // per vertex
    std::vector<Run> extra_;    // later runs of vertices recorded more than once
    std::vector<std::uint32_t> targets_;
};

// The shared state of a validater and its copies (see the top of this file).
// Hidden from the shared library's symbol table although nested in an
// exported class.
struct DEPGRAPH_NO_EXPORT DependencyValidater::Impl {
    using NodeToInfo = std::function<NodeInfo(const DependencyNode*)>;

    explicit Impl(NodeToInfo nodeToInfo);

    // The vertex of `address`, adding one (next index) when the address is new.
    std::size_t vertexOf(const DependencyNode* address);
    // One edge from child's vertex to each parent's vertex, in order; the
    // child's vertex is looked up (or added) first.
    void addDependencies(const DependencyNode* child, const std::vector<DependencyNode*>& parents);

    // Adds a vertex for an address the caller knows to be new since the
    // last reset, without the address side of the map.
    std::uint32_t addVertex(const DependencyNode* address);
    void addEdges(std::uint32_t child, const std::uint32_t* parents, std::size_t count) {
        edges.addEdges(child, parents, count);
    }

    // Depth-first search from each unvisited vertex in index order, edges in
    // list order; true at the first edge into a vertex still on the path.
    bool hasCycle() const;
    // Runs the same search and returns the vertices still on the search path
    // when it met the cycle (cycle plus lead-in), in ascending index order;
    // empty when there is no cycle. `cycle`, when given, receives the cycle
    // itself in path order (each vertex has an edge to the next, the last one
    // to the first).
    std::vector<std::size_t> cyclePath(std::vector<std::size_t>* cycle = nullptr) const;
    // Returns when there is no cycle; otherwise throws through reportCycle().
    void validate() const;
    // Always throws, after searching again: depgraph::CycleError naming the
    // search path's vertices after e.what(), with the cycle in order, or
    // CycleCheckError(e.what()) when no cycle is found.
    [[noreturn]] void reportCycle(const std::exception& e) const;

    // The node of vertex `index`, or type "<UNKNOWN>" and name "Index=<index>"
    // when the index has no entry.
    NodeInfo indexToInfo(std::size_t index) const;
    // Vertices no edge points to, ascending.
    std::vector<std::size_t> unreferencedIndices() const;
    // Their addresses; first appends a dump record of the graph.
    std::vector<const DependencyNode*> unreferencedNodes() const;
    // Each vertex's out-edges as a list (for tests and diagnostics).
    std::vector<std::vector<std::size_t>> outEdgeLists() const;

    // Appends one record of the graph, headed by `label`, to the file that the
    // dump-file variable names, in a single append so that concurrent writers
    // never mix their records; does nothing when the variable is not set and
    // silently writes nothing when the file cannot be opened.
    void dumpGraph(const std::string& label) const;

    // Forgets all vertices and edges, keeping their memory for the next
    // graph; keeps the naming function and whatever the dump-file reader has
    // already read.
    void reset();

    VertexMap vertexMap;
    EdgeTable edges;
    NodeToInfo nodeToInfo;
    StringFromEnvironment dumpFile;
};

// The library's way in to a validater's shared state.
struct DependencyValidaterAccess {
    using Impl = DependencyValidater::Impl;

    static Impl& impl(DependencyValidater& validater) { return *validater.impl_; }
    static const Impl& impl(const DependencyValidater& validater) { return *validater.impl_; }
    // How many handles share the validater's state.
    static long sharedBy(const DependencyValidater& validater) { return validater.impl_.use_count(); }
};
