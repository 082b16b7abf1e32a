/*
 * Stores node records in chunks that never move, so both ids and addresses stay usable while the
 * pool grows. create() takes the last freed slot or else the next unused one, and destroy() clears
 * a record and puts its slot on the free list; the object itself is destructed only with the pool.
 * idOf() leads from an address back to an id through the sorted chunk starts. The pool also hands
 * out pass ids, closes up the update stamps, and keeps the statuses that do not fit in a record.
 */
#include <depgraph/internal/graph/NodePool.h>

#include <algorithm>
#include <functional>
#include <new>

namespace depgraph {

NodePool::~NodePool() {
    // Counts by constructed_, not used_: a create() that threw can leave one record constructed
    // but not used. Freed slots are still constructed objects too.
    for (NodeId id = 0; id < constructed_; ++id) {
        at(id)->~DependencyNode();
    }
}

NodeId NodePool::create(std::uint32_t type, const std::string& name, IUpdateable* object,
                        bool primary, const DependencyNode::ListenerSet* listeners) {
    NodeId id;
    if (!free_.empty()) {
        // Only looked at here; the slot leaves the free list once the record is filled, so a throw
        // loses nothing.
        id = free_.back();
    } else {
        const std::size_t chunk = chunkOf(used_);
        if (chunk == chunks_.size()) {
            const std::size_t size = chunkSize(chunk);
            chunks_.push_back(std::unique_ptr<Room[]>(new Room[size]));
            const std::size_t blocks = blocks_.size();
            try {
                // Room for every slot of the pool, this chunk included, so that destroy() can add
                // to the list without allocating.
                free_.reserve(used_ + size);
                // Larger chunks are entered as several blocks, each the size of the first chunk.
                for (std::size_t at = 0; at < size; at += std::size_t{1} << kFirstChunkBits) {
                    blocks_.push_back(&chunks_.back()[at]);
                }
                const std::pair<const DependencyNode*, std::uint32_t> base(
                    reinterpret_cast<const DependencyNode*>(chunks_.back()[0].bytes),
                    static_cast<std::uint32_t>(chunk));
                // A later chunk may lie at a lower address, so its start is inserted in address
                // order for the search in idOf(). As the last step that can throw, it needs no
                // undoing of its own.
                bases_.insert(std::upper_bound(bases_.begin(), bases_.end(), base), base);
            } catch (...) {
                blocks_.resize(blocks);
                chunks_.pop_back();
                throw;
            }
        }
        id = used_;
        // False when an earlier create() constructed this record and then threw; the object is
        // used again.
        if (id == constructed_) {
            new (static_cast<void*>(at(id))) DependencyNode();
            ++constructed_;
        }
    }
    (*this)[id].create(id, type, name, object, primary, listeners);  // may throw: nothing taken
    // Tells the two sources apart: a new slot is taken only when the free list is empty.
    if (!free_.empty() && free_.back() == id) {
        free_.pop_back();
    } else {
        ++used_;
    }
    ++live_;
    return id;
}

// The last chunk starting at or before the address is the only one that can contain it. An address
// outside it, inside a record, or at a free slot gives kNoNode. In a chunk whose ids start at 64,
// an offset of three records gives id 67.
NodeId NodePool::idOf(const DependencyNode* address) const {
    const auto after = std::upper_bound(
        bases_.begin(), bases_.end(), address,
        [](const DependencyNode* a, const std::pair<const DependencyNode*, std::uint32_t>& base) {
            // std::less orders pointers into different chunks, which the plain operator does not
            // promise.
            return std::less<const DependencyNode*>()(a, base.first);
        });
    if (after == bases_.begin()) {
        return kNoNode;
    }
    const auto& base = *(after - 1);
    const auto offset = static_cast<std::uintptr_t>(reinterpret_cast<std::uintptr_t>(address) -
                                                    reinterpret_cast<std::uintptr_t>(base.first));
    if (offset >= chunkSize(base.second) * sizeof(DependencyNode) ||
        offset % sizeof(DependencyNode) != 0) {
        return kNoNode;
    }
    const auto id =
        static_cast<NodeId>(chunkStart(base.second) + offset / sizeof(DependencyNode));
    if (id >= used_) {
        return kNoNode;
    }
    return (*this)[id].id() == id ? id : kNoNode;
}

void NodePool::destroy(NodeId id) noexcept {
    // Must be asked before clear() resets the record, or the status kept aside would stay behind
    // in the map.
    if ((*this)[id].ownStatusKept()) {
        kept_.erase(id);  // hashing and comparing ids cannot throw
    }
    (*this)[id].clear();
    // Cannot fail for want of memory: the list's capacity is kept at the
    // number of slots (see create).
    free_.push_back(id);
    --live_;
}

std::uint32_t NodePool::newPassId() {
    // Before the ids start over, the marks of every slot are reset; otherwise a mark left by the
    // old pass 1 would look like one of the new pass 1.
    if (lastPassId_ == kLastPassId) {
        for (NodeId id = 0; id < used_; ++id) {
            DependencyNode& node = (*this)[id];
            node.expansionMark = {};
            node.pendingMark = {};
            node.updateMark = {};
        }
        lastPassId_ = 0;
    }
    // Ids start at 1, which leaves 0 to mean that no pass runs.
    return ++lastPassId_;
}

// Closes the gaps between stamps while keeping their order: 5, 90 and 7000 become 1, 2 and 3, and
// the next stamp follows 3. Equal stamps stay equal and 0 stays 0.
void NodePool::renumberStamps() {
    std::vector<std::uint32_t> inUse;
    for (NodeId id = 0; id < used_; ++id) {
        const DependencyNode& node = (*this)[id];
        if (node.id() == id && node.lastOwnUpdate() != 0) {
            inUse.push_back(node.lastOwnUpdate());
            if (node.lastChange() != 0) {
                inUse.push_back(node.lastChange());
            }
        }
    }
    std::sort(inUse.begin(), inUse.end());
    // Without repeats, a stamp's position is its rank, and the size is the highest new stamp.
    inUse.erase(std::unique(inUse.begin(), inUse.end()), inUse.end());
    const auto renumbered = [&inUse](std::uint32_t stamp) {
        if (stamp == 0) {
            return std::uint32_t{0};
        }
        const auto at = std::lower_bound(inUse.begin(), inUse.end(), stamp);
        return static_cast<std::uint32_t>(at - inUse.begin()) + 1;
    };
    // Rewriting waits until all stamps are collected, since each new value depends on the whole
    // set.
    for (NodeId id = 0; id < used_; ++id) {
        DependencyNode& node = (*this)[id];
        if (node.id() == id) {
            node.setStamps(renumbered(node.lastOwnUpdate()), renumbered(node.lastChange()));
        }
    }
    lastStamp_ = static_cast<std::uint32_t>(inUse.size());
}

void NodePool::keepOwnStatusAside(NodeId id, const UpdateStatus& status) {
    DependencyNode& node = (*this)[id];
    // A result from 0 to 255 without a message fits in the record. A result of -1 or 256, or any
    // message, goes to the map.
    if (status.message.empty() && status.result >= 0 && status.result <= 0xFF) {
        if (node.ownStatusKept()) {
            // An older status in the map is removed so that the map holds entries only for nodes
            // whose flag says so.
            kept_.erase(id);
        }
        node.setOwnResult(static_cast<std::uint8_t>(status.result), false);
        return;
    }
    kept_[id] = status;  // may throw: the record is unchanged
    node.setOwnResult(0, true);
}

UpdateStatus NodePool::ownStatus(NodeId id) const {
    const DependencyNode& node = (*this)[id];
    if (node.ownStatusKept()) {
        // Relies on the flag and the map agreeing; at() throws if the entry is absent.
        return kept_.at(id);
    }
    return UpdateStatus(node.ownResult(), std::string());
}

}  // namespace depgraph
