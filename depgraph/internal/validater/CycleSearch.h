// The cycle search over a numbered graph, and the error that reports what it
// met: one for the public validater's edge table and for the manager's entry
// order.
//
// A graph here is vertices 0 .. vertexCount() - 1, each with its out-edges
// in order: begin(vertex) gives a cursor, advance(cursor, target) the next
// target or false at the end. The search visits roots in ascending order and
// each vertex's edges in order, as a recursive depth-first search would, but
// keeps its path on an explicit stack, so the depth of the graph does not
// matter. It stops at the first edge into a vertex on the path.
//
// Internal to the library.
#pragma once

#include <depgraph/Errors.h>
#include <depgraph/contracts/NodeInfo.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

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

namespace depgraph {

// Where the search stands with each vertex. Plain bytes, so that nothing
// instantiated for the marks names a type of the library (and is exported
// with the validater).
using SearchMark = std::uint8_t;
namespace search {
inline constexpr SearchMark kUnvisited = 0;
inline constexpr SearchMark kOnPath = 1;
inline constexpr SearchMark kFinished = 2;
}  // namespace search

// Searches `graph` for a cycle. True at the first edge into a vertex on the
// path: the path's vertices then stay marked OnPath, and `cycle` (when
// given) receives the part of the path from that vertex to its top, the
// cycle the edge closed, in path order.
template <typename Graph>
bool searchForCycle(const Graph& graph, std::vector<SearchMark>& marks,
                    std::vector<std::size_t>* cycle = nullptr) {
    using Cursor = decltype(graph.begin(std::size_t{0}));
    struct Frame {
        std::size_t vertex;
        Cursor next;
    };
    const std::size_t vertices = graph.vertexCount();
    marks.assign(vertices, search::kUnvisited);
    std::vector<Frame> path;
    for (std::size_t root = 0; root < vertices; ++root) {
        if (marks[root] != search::kUnvisited) {
            continue;
        }
        marks[root] = search::kOnPath;
        path.push_back({root, graph.begin(root)});
        while (!path.empty()) {
            Frame& frame = path.back();
            std::size_t target = 0;
            if (!graph.advance(frame.next, target)) {
                marks[frame.vertex] = search::kFinished;
                path.pop_back();
                continue;
            }
            if (marks[target] == search::kUnvisited) {
                marks[target] = search::kOnPath;
                path.push_back({target, graph.begin(target)});  // `frame` is not used after this
            } else if (marks[target] == search::kOnPath) {
                if (cycle != nullptr) {
                    // From the top of the path down to the vertex the edge
                    // points at: as long as the cycle.
                    std::size_t from = path.size();
                    while (path[from - 1].vertex != target) {
                        --from;
                    }
                    for (std::size_t i = from - 1; i < path.size(); ++i) {
                        cycle->push_back(path[i].vertex);
                    }
                }
                return true;
            }
        }
    }
    return false;
}

// Throws depgraph::CycleError: `what`, the header line and the vertices
// marked OnPath in ascending order, one line each, with `cycle` (vertices)
// in order. nameOf(vertex) names a vertex; it is asked once per line.
template <typename NameOf>
[[noreturn]] void throwCycle(const std::string& what, const std::vector<SearchMark>& marks,
                             const std::vector<std::size_t>& cycle, NameOf&& nameOf) {
    std::ostringstream message;
    message << what << "\nThe following nodes form a dependency cycle:\n";
    std::vector<NodeInfo> listed;
    // Where each vertex of the path is listed, for the cycle's names.
    std::vector<std::size_t> listedAt(marks.size());
    for (std::size_t vertex = 0; vertex < marks.size(); ++vertex) {
        if (marks[vertex] == search::kOnPath) {
            listedAt[vertex] = listed.size();
            listed.push_back(nameOf(vertex));
            message << listed.back() << "\n";
        }
    }
    std::vector<NodeInfo> cycleNodes;
    cycleNodes.reserve(cycle.size());
    for (const std::size_t vertex : cycle) {
        cycleNodes.push_back(listed[listedAt[vertex]]);
    }
    throw CycleError(message.str(), std::move(cycleNodes), std::move(listed));
}

// Searches again after the check failed with `error` (for lack of memory):
// throws depgraph::CycleError with error.what() in place of "Dag has
// cycles" when it finds a cycle, else CycleCheckError(error.what()).
template <typename Graph, typename NameOf>
[[noreturn]] void reportCycle(const Graph& graph, const std::exception& error, NameOf&& nameOf) {
    std::vector<SearchMark> marks;
    std::vector<std::size_t> cycle;
    if (!searchForCycle(graph, marks, &cycle)) {
        throw CycleCheckError(error.what());
    }
    throwCycle(error.what(), marks, cycle, nameOf);
}

// Returns when `graph` has no cycle; otherwise throws depgraph::CycleError
// "Dag has cycles" naming the search path. Only a search that failed is
// repeated (reportCycle).
template <typename Graph, typename NameOf>
void checkForCycle(const Graph& graph, NameOf&& nameOf) {
    std::vector<SearchMark> marks;
    std::vector<std::size_t> cycle;
    bool found = false;
    try {
        found = searchForCycle(graph, marks, &cycle);
    } catch (const std::exception& error) {
        reportCycle(graph, error, nameOf);
    }
    if (found) {
        throwCycle("Dag has cycles", marks, cycle, nameOf);
    }
}

}  // namespace depgraph
