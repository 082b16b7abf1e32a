/*
 * Keeps a graph as two structures numbered alike: vertex i is entry i of the address list and head
 * i of the edge table. Edges run from child to parent, and repeated calls for one child chain
 * further runs of targets. Adding a vertex touches both structures, so each adding method undoes
 * the first step when the second throws. The cycle searches, the listing of unreferenced nodes and
 * the edge lists only read this state, and turn indices back into addresses through the map.
 */
#include <depgraph/internal/validater/DependencyValidaterImpl.h>

#include <depgraph/Errors.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <utility>

CycleCheckError::CycleCheckError(const std::string& message)
    : message_(std::make_shared<const std::string>(message)) {}

// The pointer stays valid while this error or any copy of it lives, as they share the string.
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
    // The size before the insertion is the new index; for an address already present, try_emplace
    // leaves the stored index alone.
    const auto [entry, inserted] = indices_.try_emplace(address, addresses_.size());
    if (inserted) {
        try {
            addresses_.push_back(address);
        } catch (...) {
            // Without this, the address would keep an index that the next new address also
            // receives.
            indices_.erase(entry);
            throw;
        }
    }
    return {entry->second, inserted};
}

// find() does not see this address, and insert() would give it a second index, so a caller must
// not mix the two ways for one node.
std::size_t VertexMap::appendUnindexed(const DependencyNode* address) {
    addresses_.push_back(address);
    return addresses_.size() - 1;
}

void VertexMap::removeLast() noexcept {
    // Erasing by key does nothing for an entry added by appendUnindexed(), so this undoes both
    // kinds. The map must not be empty.
    indices_.erase(addresses_.back());
    addresses_.pop_back();
}

void VertexMap::clear() {
    indices_.clear();
    addresses_.clear();
}

// Example: vertex 0 adds two targets (run 0..1), vertex 1 adds one (position 2), then vertex 0
// adds another at position 3. Its first run ends at 2, not 3, so a chained run is needed.
void EdgeTable::addEdges(std::size_t vertex, const std::uint32_t* targets, std::size_t count) {
    const auto begin = static_cast<std::uint32_t>(targets_.size());
    targets_.insert(targets_.end(), targets, targets + count);
    Head& head = heads_[vertex];
    // No targets recorded so far: the inline run can be set, even after an earlier call with a
    // count of zero.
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
        // Drops the targets just appended, which no run would own.
        targets_.resize(begin);
        throw;
    }
    // The push_back may have moved extra_, so the previous run is looked up again instead of using
    // `last`.
    const auto added = static_cast<std::uint32_t>(extra_.size() - 1);
    (head.last == kNone ? head.first : extra_[head.last]).next = added;
    head.last = added;
}

void EdgeTable::clear() {
    heads_.clear();
    extra_.clear();
    targets_.clear();
}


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
    // Comes before the loop so that a child without parents still becomes a vertex.
    const std::size_t childIndex = vertexOf(child);
    for (const DependencyNode* parent : parents) {
        const auto parentIndex = static_cast<std::uint32_t>(vertexOf(parent));
        // Nothing else appends targets during this loop, so the edges of one call extend a single
        // run. For a new graph with child A and parents B, C: A is 0, the targets are {1, 2}, and
        // A's run has count 2.
        edges.addEdges(childIndex, &parentIndex, 1);
    }
}

bool DependencyValidater::Impl::hasCycle() const {
    std::vector<depgraph::SearchMark> marks;
    return depgraph::searchForCycle(edges, marks);
}

std::vector<std::size_t> DependencyValidater::Impl::cyclePath(
    std::vector<std::size_t>* cycle) const {
    std::vector<depgraph::SearchMark> marks;
    std::vector<std::size_t> onPath;
    if (!depgraph::searchForCycle(edges, marks, cycle)) {
        return onPath;
    }
    // With edges 0->1, 1->2 and 2->1 this gives {0, 1, 2}, while `cycle` receives {1, 2}: vertex 0
    // only leads in.
    for (std::size_t index = 0; index < marks.size(); ++index) {
        if (marks[index] == depgraph::search::kOnPath) {
            onPath.push_back(index);
        }
    }
    return onPath;
}

// Every vertex has its entry (vertexOf keeps them together), so a vertex of
// the search path is named by its address.
void DependencyValidater::Impl::validate() const {
    depgraph::checkForCycle(edges, [this](std::size_t index) {
        return nodeToInfo(vertexMap.addressOf(index).value());
    });
}

void DependencyValidater::Impl::reportCycle(const std::exception& e) const {
    depgraph::reportCycle(edges, e, [this](std::size_t index) {
        return nodeToInfo(vertexMap.addressOf(index).value());
    });
}

NodeInfo DependencyValidater::Impl::indexToInfo(std::size_t index) const {
    if (const auto address = vertexMap.addressOf(index)) {
        return nodeToInfo(*address);
    }
    return NodeInfo("<UNKNOWN>", "Index=" + std::to_string(index));
}

// Edges point at parents, so these are the vertices that are nobody's parent. With edges 0->1 and
// 0->2 the result is {0}; a graph that is one closed ring gives none.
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
        // value() would throw for an index without an address; adding vertices through vertexOf()
        // or addVertex() keeps the two counts equal.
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
