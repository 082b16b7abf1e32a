/*
 * Keeps the node records alive as long as something needs them, and keeps the parent lists and
 * child links in step with them. Each record carries three counts (holds, names, listed); once all
 * are zero, freeIfUnused() lets its list go, which can free its parents in turn. A list is
 * replaced by startParents(), which opens empty entries at the end of the shared array, followed
 * by setParent() for each. The entry order is told through willChange() before a list changes, and
 * once child links are tracked, each edge added or removed also updates them and the depths.
 */
#include <depgraph/internal/graph/NodeGraph.h>

#include <algorithm>
#include <utility>

namespace depgraph {

std::uint32_t NodeGraph::typeId(const std::string& type) {
    const auto found = typeIds_.find(type);
    if (found != typeIds_.end()) {
        return found->second;
    }
    // The id is the index of the name in typeNames_: with three names known, a new one gets 3.
    // Names must therefore never be removed or reordered.
    const auto id = static_cast<std::uint32_t>(typeNames_.size());
    typeNames_.push_back(type);
    // If the map cannot take the name, the vector gives it up again, so both tables hold the same
    // types.
    try {
        typeIds_.emplace(type, id);
    } catch (...) {
        typeNames_.pop_back();
        throw;
    }
    return id;
}

// The set stays at its own heap address, so the returned pointer survives a growth of
// listenerSets_.
const DependencyNode::ListenerSet* NodeGraph::keep(
    std::unique_ptr<const DependencyNode::ListenerSet> set) {
    listenerSets_.push_back(std::move(set));
    return listenerSets_.back().get();
}

void NodeGraph::release(NodeId id) {
    --pool[id].holds;
    freeIfUnused(id);
}

void NodeGraph::unname(NodeId id) {
    --pool[id].names;
    freeIfUnused(id);
}

void NodeGraph::retire(NodeId id) {
    if (depth > 0) {
        retired_.push_back(id);  // the store's hold passes to the list
    } else {
        release(id);
    }
}

void NodeGraph::releaseRetired() {
    std::vector<NodeId> released;
    // The list is emptied before the first release, so no hold on it can be given back twice.
    released.swap(retired_);
    for (const NodeId id : released) {
        release(id);
    }
}

void NodeGraph::restartEntries() {
    // The numbering goes first: it may still name these records, and a destroyed slot can be
    // handed to a new node.
    entries.restart();
    std::vector<NodeId> freed;
    freed.swap(numberOnly_);
    for (const NodeId id : freed) {
        pool.destroy(id);
    }
}

void NodeGraph::leaveEntries(NodeId id) {
    entries.leave(id);
    const auto kept = std::find(numberOnly_.begin(), numberOnly_.end(), id);
    // A node found here was already unused and waited only for its number to go. Any other node
    // stays, and freeIfUnused() later destroys it directly because it has no number any more.
    if (kept != numberOnly_.end()) {
        *kept = numberOnly_.back();
        numberOnly_.pop_back();
        pool.destroy(id);
    }
}

// Takes the edges of the list away but leaves two things to the caller: giving the node a new
// range, and lowering `listed` once for each entry put in `unlisted`. A parent named twice appears
// there twice.
void NodeGraph::dropParents(NodeId id, std::vector<NodeId>& unlisted) {
    entries.willChange(id);
    DependencyNode& node = pool[id];
    if (node.parentsUnresolved()) {
        unresolved_.erase(id);
        node.setParentsUnresolved(false);
    } else {
        for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
            const NodeId parent = parents[node.parentsBegin() + i].node();
            if (parent != kNoNode) {
                unlisted.push_back(parent);
                if (tracksChildren_) {
                    removeChild(parent, id);
                }
            }
        }
    }
    // An unresolved list counts as well, since its emptied entries still take up room in the
    // array.
    garbage_ += node.parentCount();
}

void NodeGraph::freeIfUnused(NodeId first) {
    // A freed node's list lets go of its parents, which may free them in
    // turn: a work list instead of recursion.
    std::vector<NodeId> unlisted;
    NodeId id = first;
    for (;;) {
        DependencyNode& node = pool[id];
        if (node.holds == 0 && node.names == 0 && node.listed == 0) {
            dropParents(id, unlisted);
            // With an empty range, a record kept for its number has nothing for compactParents()
            // to copy.
            node.setParents(0, 0, 0);
            if (entries.numbered(node)) {
                // The entry order can still name it: keep the record until
                // the numbering starts over.
                numberOnly_.push_back(id);
            } else {
                pool.destroy(id);
            }
        }
        if (unlisted.empty()) {
            return;
        }
        id = unlisted.back();
        unlisted.pop_back();
        // Each entry of `unlisted` stands for one count not yet taken off. If A lists B and B
        // lists C, and nothing else needs them, freeing A brings B to zero here, and freeing B
        // then does the same for C.
        --pool[id].listed;
    }
}

std::uint32_t NodeGraph::startParents(NodeId id, std::uint32_t count) {
    entries.willChange(id);
    // Compacting must come before `begin` is taken, because it moves every list. With 5000 garbage
    // entries it runs at an array size of 9000 (10000 > 9000) but not at 12000.
    if (garbage_ > 4096 && garbage_ * 2 > parents.size()) {
        compactParents();
    }
    const auto begin = static_cast<std::uint32_t>(parents.size());
    // Room first, so that nothing below throws; then one entry at a time,
    // which costs less than a resize for the few entries of a list.
    if (parents.capacity() - parents.size() < count) {
        // At least doubling keeps the cost of many short lists low; reserving just `count` more
        // could copy the whole array for each list.
        parents.reserve(std::max(parents.size() + count, parents.size() * 2));
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        parents.push_back(ParentRef(kNoNode, false));
    }
    DependencyNode& node = pool[id];
    if (node.parentCount() == 0 && !node.parentsUnresolved()) {
        // A node's first list (or one after an empty one): nothing to let go.
        node.setParents(begin, count, ~std::uint32_t{0});
        return begin;
    }
    std::vector<NodeId> unlisted;
    dropParents(id, unlisted);
    node.setParents(begin, count, ~std::uint32_t{0});
    // The new range is already set, so a chain of frees that leads back to this node cannot drop
    // the old list twice. A parent that only the old list kept alive can be freed here, before
    // setParent() names it again; a caller that still wants it must hold it.
    for (const NodeId parent : unlisted) {
        --pool[parent].listed;
        freeIfUnused(parent);
    }
    return begin;
}

void NodeGraph::keepUnresolved(NodeId id, std::vector<NodeInfo> infos) {
    entries.willChange(id);
    DependencyNode& node = pool[id];
    // Stored before any entry is cleared, so a failure here leaves the list as it was.
    unresolved_[id] = std::move(infos);
    std::vector<NodeId> unlisted;
    for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
        ParentRef& entry = parents[node.parentsBegin() + i];
        if (entry.node() != kNoNode) {
            unlisted.push_back(entry.node());
            if (tracksChildren_) {
                removeChild(entry.node(), id);
            }
            // Entries are emptied but keep their places and their count, so that setParent() can
            // fill the same range when the list is resolved later.
            entry.setNode(kNoNode);
        }
    }
    node.setParentsUnresolved(true);
    for (const NodeId parent : unlisted) {
        --pool[parent].listed;
        freeIfUnused(parent);
    }
}

void NodeGraph::resolved(NodeId id) {
    unresolved_.erase(id);
    pool[id].setParentsUnresolved(false);
}

void NodeGraph::addChild(NodeId parent, NodeId child) {
    if (children_.size() <= parent) {
        // Grows to at least twice the size: with 10 slots, parent 10 gives max(11, 20) = 20.
        children_.resize(std::max<std::size_t>(parent + 1, children_.size() * 2));
    }
    children_[parent].push_back(child);
    depths.touched(child);
}

// Removes one link for one entry, so a list naming the parent twice needs two calls. The link must
// exist, as the result of the search is used unchecked.
void NodeGraph::removeChild(NodeId parent, NodeId child) {
    std::vector<NodeId>& children = children_[parent];
    const auto found = std::find(children.begin(), children.end(), child);
    *found = children.back();
    children.pop_back();
    if (children.empty()) {
        // Swapping with an empty vector gives the memory back, which pop_back() alone would not.
        std::vector<NodeId>().swap(children);
    }
    depths.touched(child);
}

void NodeGraph::trackChildren() {
    if (tracksChildren_) {
        return;
    }
    // Sized by a first count, so that each node's links take one allocation.
    std::vector<std::uint32_t> counts(pool.size(), 0);
    // Run twice, to count and then to fill, so both runs must see the same edges. Unresolved lists
    // have none.
    const auto forEachEntry = [&](auto&& visit) {
        pool.forEachLive([&](DependencyNode& node) {
            if (node.parentsUnresolved()) {
                return;
            }
            for (std::uint32_t i = 0; i < node.parentCount(); ++i) {
                const NodeId parent = parents[node.parentsBegin() + i].node();
                if (parent != kNoNode) {
                    visit(parent, node.id());
                }
            }
        });
    };
    forEachEntry([&](NodeId parent, NodeId) {
        if (counts.size() <= parent) {
            counts.resize(parent + 1, 0);
        }
        ++counts[parent];
    });
    std::vector<std::vector<NodeId>> children(counts.size());
    for (std::size_t id = 0; id < counts.size(); ++id) {
        children[id].reserve(counts[id]);
    }
    forEachEntry([&](NodeId parent, NodeId child) { children[parent].push_back(child); });
    // The links are built aside and put in place only when complete, so running out of memory
    // leaves tracking off and the old state intact. Depths are dropped because they must follow
    // the new links.
    children_.swap(children);
    tracksChildren_ = true;
    depths.forget();
}

// Copies the lists still in use to the front of a new array, one after another, and points each
// node at its new place. Any start position saved before this call is out of date afterwards.
void NodeGraph::compactParents() {
    std::vector<ParentRef> compacted;
    // Room for every used entry is taken up front, so no insertion has to allocate after some
    // nodes already point into the new array. This relies on garbage_ being exact.
    compacted.reserve(parents.size() - garbage_);
    pool.forEachLive([&](DependencyNode& node) {
        const std::uint32_t count = node.parentCount();
        if (count == 0) {
            return;
        }
        const auto begin = static_cast<std::uint32_t>(compacted.size());
        compacted.insert(compacted.end(), parents.begin() + node.parentsBegin(),
                         parents.begin() + node.parentsBegin() + count);
        node.moveParents(begin);
    });
    parents.swap(compacted);
    garbage_ = 0;
}

}  // namespace depgraph
