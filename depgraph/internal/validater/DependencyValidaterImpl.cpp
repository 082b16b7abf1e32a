#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <depgraph/Errors.h>

#include <algorithm>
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

std::optional<const DependencyNode*> VertexMap::addressOf(std::size_t index) const {
    if (index >= addresses_.size()) {
        return std::nullopt;
    }
    return addresses_[index];
}

std::pair<std::size_t, bool> VertexMap::insert(const DependencyNode* address) {
    const auto [entry, inserted] = indices_.try_emplace(address, addresses_.size());
    if (inserted) {
        try {
            addresses_.push_back(address);
        } catch (...) {
            indices_.erase(entry);
            throw;
        }
    }
    return {entry->second, inserted};
}

std::size_t VertexMap::appendUnindexed(const DependencyNode* address) {
    addresses_.push_back(address);
    return addresses_.size() - 1;
}

void VertexMap::removeLast() noexcept {
    indices_.erase(addresses_.back());
    addresses_.pop_back();
}

void VertexMap::clear() {
    indices_.clear();
    addresses_.clear();
}

void EdgeTable::addEdges(std::size_t vertex, const std::uint32_t* targets, std::size_t count) {
    const auto begin = static_cast<std::uint32_t>(targets_.size());
    targets_.insert(targets_.end(), targets, targets + count);
    Head& head = heads_[vertex];
    if (head.first.count == 0 && head.last == kNone) {
        head.first.begin = begin;
        head.first.count = static_cast<std::uint32_t>(count);
        return;
    }
    Run& last = head.last == kNone ? head.first : extra_[head.last];
    if (last.begin + last.count == begin) {
        // The vertex's last run ends where this one starts: extend it.
        last.count += static_cast<std::uint32_t>(count);
        return;
    }
    try {
        extra_.push_back(Run{begin, static_cast<std::uint32_t>(count), kNone});
    } catch (...) {
        targets_.resize(begin);
        throw;
    }
    const auto added = static_cast<std::uint32_t>(extra_.size() - 1);
    (head.last == kNone ? head.first : extra_[head.last]).next = added;
    head.last = added;
}

void EdgeTable::clear() {
    heads_.clear();
    extra_.clear();
    targets_.clear();
}

namespace {

// Kept out of every class, so that nothing built from it (std::vector<Mark>)
// is exported.
enum class Mark : std::uint8_t { Unvisited, OnPath, Finished };

// The depth-first search shared by hasCycle() and cyclePath(). Visits roots in
// ascending index order and each vertex's edges in list order, exactly as the
// recursive search would, but keeps the path on an explicit stack so that the
// depth of the graph does not matter. Stops at the first edge into a vertex on
// the path and returns true; the vertices of the path then stay marked OnPath,
// and `cycle` (when given) receives the part of the path from that vertex to
// the end, the cycle the edge closed, in path order.
bool searchForCycle(const EdgeTable& edges, std::vector<Mark>& marks,
                    std::vector<std::size_t>* cycle = nullptr) {
    const std::size_t vertices = edges.vertexCount();
    marks.assign(vertices, Mark::Unvisited);
    struct Frame {
        std::size_t vertex;
        EdgeTable::Cursor next;
    };
    std::vector<Frame> path;
    for (std::size_t root = 0; root < vertices; ++root) {
        if (marks[root] != Mark::Unvisited) {
            continue;
        }
        marks[root] = Mark::OnPath;
        path.push_back({root, edges.begin(root)});
        while (!path.empty()) {
            Frame& frame = path.back();
            std::size_t target = 0;
            if (!edges.advance(frame.next, target)) {
                marks[frame.vertex] = Mark::Finished;
                path.pop_back();
                continue;
            }
            switch (marks[target]) {
                case Mark::Unvisited:
                    marks[target] = Mark::OnPath;
                    path.push_back({target, edges.begin(target)});  // `frame` is not used after this
                    break;
                case Mark::OnPath:
                    if (cycle != nullptr) {
                        // From the top of the path down to the vertex the
                        // edge points at: as long as the cycle.
                        std::size_t from = path.size();
                        while (path[from - 1].vertex != target) {
                            --from;
                        }
                        for (std::size_t i = from - 1; i < path.size(); ++i) {
                            cycle->push_back(path[i].vertex);
                        }
                    }
                    return true;
                case Mark::Finished:
                    break;
            }
        }
    }
    return false;
}

// Throws depgraph::CycleError: `what`, the header line and the vertices
// marked OnPath in index order, with `cycle` (vertex indices) in order.
[[noreturn]] void throwCycle(const DependencyValidaterAccess::Impl& impl, const char* what,
                             const std::vector<Mark>& marks,
                             const std::vector<std::size_t>& cycle) {
    std::ostringstream message;
    message << what << "\nThe following nodes form a dependency cycle:\n";
    std::vector<NodeInfo> listed;
    // Where each vertex of the path is listed, for the cycle's names: the
    // naming function is asked once per line and no more.
    std::vector<std::size_t> listedAt(marks.size());
    listed.reserve(static_cast<std::size_t>(std::count(marks.begin(), marks.end(), Mark::OnPath)));
    for (std::size_t index = 0; index < marks.size(); ++index) {
        if (marks[index] == Mark::OnPath) {
            // Every vertex has its entry (vertexOf keeps them together).
            listedAt[index] = listed.size();
            listed.push_back(impl.nodeToInfo(impl.vertexMap.addressOf(index).value()));
            message << listed.back() << "\n";
        }
    }
    std::vector<NodeInfo> cycleNodes;
    cycleNodes.reserve(cycle.size());
    for (const std::size_t index : cycle) {
        cycleNodes.push_back(listed[listedAt[index]]);
    }
    throw depgraph::CycleError(message.str(), std::move(cycleNodes), std::move(listed));
}

}  // namespace

DependencyValidater::Impl::Impl(NodeToInfo nodeToInfoFunction)
    : nodeToInfo(std::move(nodeToInfoFunction)), dumpFile(kDumpFileVariable) {}

std::uint32_t DependencyValidater::Impl::addVertex(const DependencyNode* address) {
    const std::size_t index = vertexMap.appendUnindexed(address);
    try {
        edges.addVertex();
    } catch (...) {
        vertexMap.removeLast();
        throw;
    }
    return static_cast<std::uint32_t>(index);
}

std::size_t DependencyValidater::Impl::vertexOf(const DependencyNode* address) {
    const auto [index, added] = vertexMap.insert(address);
    if (added) {
        try {
            edges.addVertex();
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
    const std::size_t childIndex = vertexOf(child);
    for (const DependencyNode* parent : parents) {
        const auto parentIndex = static_cast<std::uint32_t>(vertexOf(parent));
        edges.addEdges(childIndex, &parentIndex, 1);
    }
}

bool DependencyValidater::Impl::hasCycle() const {
    std::vector<Mark> marks;
    return searchForCycle(edges, marks);
}

std::vector<std::size_t> DependencyValidater::Impl::cyclePath(
    std::vector<std::size_t>* cycle) const {
    std::vector<Mark> marks;
    std::vector<std::size_t> onPath;
    if (!searchForCycle(edges, marks, cycle)) {
        return onPath;
    }
    for (std::size_t index = 0; index < marks.size(); ++index) {
        if (marks[index] == Mark::OnPath) {
            onPath.push_back(index);
        }
    }
    return onPath;
}

void DependencyValidater::Impl::validate() const {
    // One search: when it meets a cycle, its path and the cycle are reported
    // from it. Only a search that failed (lack of memory) is repeated.
    std::vector<Mark> marks;
    std::vector<std::size_t> cycle;
    bool found = false;
    try {
        found = searchForCycle(edges, marks, &cycle);
    } catch (const std::exception& e) {
        reportCycle(e);
    }
    if (found) {
        throwCycle(*this, "Dag has cycles", marks, cycle);
    }
}

void DependencyValidater::Impl::reportCycle(const std::exception& e) const {
    std::vector<Mark> marks;
    std::vector<std::size_t> cycle;
    if (!searchForCycle(edges, marks, &cycle)) {
        throw CycleCheckError(e.what());
    }
    throwCycle(*this, e.what(), marks, cycle);
}

NodeInfo DependencyValidater::Impl::indexToInfo(std::size_t index) const {
    if (const auto address = vertexMap.addressOf(index)) {
        return nodeToInfo(*address);
    }
    return NodeInfo("<UNKNOWN>", "Index=" + std::to_string(index));
}

std::vector<std::size_t> DependencyValidater::Impl::unreferencedIndices() const {
    std::vector<bool> referenced(edges.vertexCount(), false);
    for (const std::uint32_t target : edges.targets()) {
        referenced[target] = true;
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

std::vector<std::vector<std::size_t>> DependencyValidater::Impl::outEdgeLists() const {
    std::vector<std::vector<std::size_t>> lists(edges.vertexCount());
    for (std::size_t vertex = 0; vertex < lists.size(); ++vertex) {
        edges.forEachEdge(vertex, [&](std::size_t target) { lists[vertex].push_back(target); });
    }
    return lists;
}

void DependencyValidater::Impl::reset() {
    vertexMap.clear();
    edges.clear();
}
