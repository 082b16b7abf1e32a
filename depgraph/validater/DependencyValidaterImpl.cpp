/*
 * Numbers node addresses in order of first appearance, keeps edges as lists of those numbers and
 * searches them depth first for a cycle. vertexOf() grows the address map and the graph together,
 * so an index valid in one is valid in the other. validate() first asks only whether a cycle
 * exists; reportCycle() then searches again to name the nodes on the path. unreferencedNodes()
 * dumps the graph before it works out its answer.
 */
#include <depgraph/validater/DependencyValidaterImpl.h>

#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

CycleCheckError::CycleCheckError(const std::string& message)
    : message_(std::make_shared<const std::string>(message)) {}

const char* CycleCheckError::what() const noexcept { return message_->c_str(); }

std::optional<std::size_t> VertexMap::find(const DependencyNode* address) const {
    const auto found = indices_.find(address);
    if (found == indices_.end()) {
        return std::nullopt;
    }
    return found->second;
}

// An optional, not a null pointer, marks a missing index, because insert() accepts a null address
// like any other.
std::optional<const DependencyNode*> VertexMap::addressOf(std::size_t index) const {
    if (index >= addresses_.size()) {
        return std::nullopt;
    }
    return addresses_[index];
}

std::pair<std::size_t, bool> VertexMap::insert(const DependencyNode* address) {
    // The candidate index is the current length of addresses_: the first address gets 0, the third
    // distinct one 2. A repeated address keeps its old index.
    const auto [entry, inserted] = indices_.try_emplace(address, addresses_.size());
    if (inserted) {
        try {
            addresses_.push_back(address);
        } catch (...) {
            // Without this the map would hold an index that addresses_ lacks, and the next new
            // address would be given the same one.
            indices_.erase(entry);
            throw;
        }
    }
    return {entry->second, inserted};
}

// Undoes the latest insert(); the map must not be empty. Taking only the last entry leaves the
// other indices valid.
void VertexMap::removeLast() noexcept {
    indices_.erase(addresses_.back());
    addresses_.pop_back();
}

void VertexMap::clear() {
    // Fresh containers, so that the memory of a large graph is given back.
    indices_ = decltype(indices_)();
    addresses_ = decltype(addresses_)();
}

namespace {

enum class Mark : std::uint8_t { Unvisited, OnPath, Finished };

// The depth-first search shared by hasCycle() and cyclePath(). Visits roots in
// ascending index order and each vertex's edges in list order, exactly as the
// recursive search would, but keeps the path on an explicit stack so that the
// depth of the graph does not matter. Stops at the first edge into a vertex on
// the path and returns true; the vertices of the path then stay marked OnPath.
bool searchForCycle(const ValidaterGraph& graph, std::vector<Mark>& marks) {
    marks.assign(graph.size(), Mark::Unvisited);
    struct Frame {
        std::size_t vertex;
        std::size_t nextEdge;
    };
    std::vector<Frame> path;
    for (std::size_t root = 0; root < graph.size(); ++root) {
        // Vertices reached from an earlier root are Finished by now; none is OnPath, since the
        // path is empty between roots.
        if (marks[root] != Mark::Unvisited) {
            continue;
        }
        marks[root] = Mark::OnPath;
        path.push_back({root, 0});
        while (!path.empty()) {
            Frame& frame = path.back();
            const auto& edges = graph[frame.vertex];
            // All edges are followed without meeting the path, so no cycle can be reached from
            // here and later edges into this vertex are skipped.
            if (frame.nextEdge == edges.size()) {
                marks[frame.vertex] = Mark::Finished;
                path.pop_back();
                continue;
            }
            // Advanced before any push, so that this vertex resumes at its next edge once the
            // target's frame is popped.
            const std::size_t target = edges[frame.nextEdge++];
            switch (marks[target]) {
                case Mark::Unvisited:
                    marks[target] = Mark::OnPath;
                    // The push may reallocate the stack and leave `frame` dangling.
                    path.push_back({target, 0});  // `frame` is not used after this
                    break;
                case Mark::OnPath:
                    // With edges 0->1, 1->2 and 2->1 the search stops at 2->1 with 0, 1 and 2 all
                    // OnPath, although 0 only leads into the cycle.
                    return true;
                case Mark::Finished:
                    break;
            }
        }
    }
    return false;
}

}  // namespace

DependencyValidater::Impl::Impl(NodeToInfo nodeToInfoFunction)
    : nodeToInfo(std::move(nodeToInfoFunction)), dumpFile(kDumpFileVariable) {}

std::size_t DependencyValidater::Impl::vertexOf(const DependencyNode* address) {
    const auto [index, added] = vertexMap.insert(address);
    if (added) {
        try {
            graph.emplace_back();
        } catch (...) {
            // Keep vertices and map entries together: a vertex without an
            // entry could not be reported by address.
            vertexMap.removeLast();
            throw;
        }
    }
    return index;
}

void DependencyValidater::Impl::addDependencies(const DependencyNode* child,
                                                const std::vector<DependencyNode*>& parents) {
    // Kept as an index because vertexOf() may grow the graph and move its edge lists. A child
    // without parents still becomes a vertex.
    const std::size_t childIndex = vertexOf(child);
    for (const DependencyNode* parent : parents) {
        const std::size_t parentIndex = vertexOf(parent);
        graph[childIndex].push_back(parentIndex);
    }
}

bool DependencyValidater::Impl::hasCycle() const {
    std::vector<Mark> marks;
    return searchForCycle(graph, marks);
}

std::vector<std::size_t> DependencyValidater::Impl::cyclePath() const {
    std::vector<Mark> marks;
    std::vector<std::size_t> onPath;
    if (!searchForCycle(graph, marks)) {
        return onPath;
    }
    // Collects by ascending index, which need not be the order along the path.
    for (std::size_t index = 0; index < marks.size(); ++index) {
        if (marks[index] == Mark::OnPath) {
            onPath.push_back(index);
        }
    }
    return onPath;
}

void DependencyValidater::Impl::validate() const {
    // The throw inside the try sends a found cycle and a failed search to the same handler, with
    // e.what() as the text to report. reportCycle() itself always throws, so validate() returns
    // only when no cycle was found.
    try {
        if (hasCycle()) {
            throw std::runtime_error("Dag has cycles");
        }
    } catch (const std::exception& e) {
        reportCycle(e);
    }
}

void DependencyValidater::Impl::reportCycle(const std::exception& e) const {
    const std::vector<std::size_t> onPath = cyclePath();
    // An empty path means that `e` came from a failure of the first search, not from a cycle, so
    // only its text is passed on.
    if (onPath.empty()) {
        throw CycleCheckError(e.what());
    }
    std::ostringstream message;
    message << e.what() << "\nThe following nodes form a dependency cycle:\n";
    for (const std::size_t index : onPath) {
        // Every vertex has its entry (vertexOf keeps them together).
        message << nodeToInfo(vertexMap.addressOf(index).value()) << "\n";
    }
    throw std::runtime_error(message.str());
}

NodeInfo DependencyValidater::Impl::indexToInfo(std::size_t index) const {
    if (const auto address = vertexMap.addressOf(index)) {
        return nodeToInfo(*address);
    }
    // An index beyond the map gets a placeholder: index 7 among three vertices is named with
    // "Index=7".
    return NodeInfo("<UNKNOWN>", "Index=" + std::to_string(index));
}

std::vector<std::size_t> DependencyValidater::Impl::unreferencedIndices() const {
    std::vector<bool> referenced(graph.size(), false);
    for (const ValidaterOutEdges& edges : graph) {
        for (const std::size_t target : edges) {
            // A self-loop counts as a reference too. With edges 0->1, 0->2 and 2->1 only vertex 0
            // stays unreferenced.
            referenced[target] = true;
        }
    }
    std::vector<std::size_t> unreferenced;
    for (std::size_t index = 0; index < referenced.size(); ++index) {
        if (!referenced[index]) {
            unreferenced.push_back(index);
        }
    }
    return unreferenced;
}

std::vector<const DependencyNode*> DependencyValidater::Impl::unreferencedNodes() const {
    dumpGraph("In DependencyValidater::unreferencedNodes");
    const std::vector<std::size_t> indices = unreferencedIndices();
    std::vector<const DependencyNode*> nodes;
    nodes.reserve(indices.size());
    for (const std::size_t index : indices) {
        nodes.push_back(vertexMap.addressOf(index).value());
    }
    return nodes;
}

void DependencyValidater::Impl::reset() {
    vertexMap.clear();
    // Must be emptied along with the map, or new indices would no longer match their edge lists.
    // The naming function and dump file are kept.
    graph = Graph();
}
