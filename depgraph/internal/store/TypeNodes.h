// TypeNodes: the nodes of one type in one manager's store, by name.
//
// Each stored name has a slot, which holds the id of the node stored under
// it and keeps its number while the name stays (a replaced node's successor
// takes over the slot). Lookups by name go through a flat hash index from
// the name to the slot (NameIndex); the names stay in the node records. Walks and
// results run in name order (byte-wise, std::less) over a vector of slots
// sorted by name, which is brought up to date lazily: names added since the
// last walk are sorted on their own and merged in, so a walk over an
// unchanged type costs one step per node and no tree is chased.
//
// A walk (StoreWalk) sees the type as it changes under it, as an ordered map
// would show it: a name added after the walk's position is visited in its
// turn, one added before it is not, and the removal of the name the walk
// stands on moves the walk to the next name at once.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/store/NameIndex.h>
#include <depgraph/internal/graph/NodePool.h>
#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/Prefetch.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace depgraph {

class StoreWalk;

class TypeNodes {
public:
    using Slot = std::uint32_t;
    static constexpr Slot kNoSlot = ~Slot{0};

    TypeNodes(const NodePool& pool, std::uint32_t type) : pool_(&pool), type_(type) {}
    // A copy holds the same nodes under the same names; walks are not copied.
    TypeNodes(const TypeNodes& other);
    TypeNodes& operator=(const TypeNodes&) = delete;

    std::uint32_t type() const { return type_; }
    std::size_t size() const { return index_.size(); }
    // How many times a name was added, replaced or removed; only grows, and
    // a copy starts from the original's count.
    std::uint64_t changes() const { return changes_; }
    bool empty() const { return index_.size() == 0; }

    // Starts loading what find(name) will read: the index entry, and where
    // it is already loaded, the record of the node found there.
    void prefetchFind(std::string_view name) const { index_.prefetch(NameIndex::hashOf(name)); }

    // The node stored under `name`, or kNoNode.
    NodeId find(std::string_view name) const {
        bool withObject = false;
        return find(name, withObject);
    }
    // The same, and whether that node has an object, without reading it.
    NodeId find(std::string_view name, bool& withObject) const {
        const std::uint64_t word = NameIndex::inlineOf(name);
        const Slot found = index_.find(name, word, NameIndex::hashOf(name, word), nameOfSlot());
        if (found == NameIndex::kNone) {
            return kNoNode;
        }
        withObject = (found & NameIndex::kMark) != 0;
        return slots_[found & ~NameIndex::kMark];
    }
    // Stores `node` under its own name, which is not stored yet.
    void insert(NodeId node);
    // Stores `node` in place of the node stored under its name; returns the
    // node it replaced.
    NodeId replace(NodeId node);
    // Removes the node stored under `name`; returns it, or kNoNode.
    NodeId erase(std::string_view name);

    // Calls visit(node id) for every node in name order.
    template <typename Visit>
    void forEachInOrder(Visit&& visit) const {
        sort();
        for (const Slot slot : order_) {
            if (slots_[slot] != kNoNode) {
                visit(slots_[slot]);
            }
        }
    }
    // Calls visit(node id) for every node, in no particular order.
    template <typename Visit>
    void forEachNode(Visit&& visit) const {
        for (const NodeId node : slots_) {
            if (node != kNoNode) {
                visit(node);
            }
        }
    }

private:
    friend class StoreWalk;

    // A name's place in the order: its first eight bytes, big-endian, the
    // slot, and the node stored there when the key was taken, whose name
    // tells equal prefixes apart (a removed or replaced node stays readable
    // while an operation, and so a walk, runs).
    struct Key {
        std::uint64_t prefix;
        Slot slot;
        NodeId node;
    };
    Key keyOf(Slot slot) const { return keyOf(slot, slots_[slot]); }
    // The key of `slot` as taken while `node` was stored there.
    Key keyOf(Slot slot, NodeId node) const;
    bool less(const Key& a, const Key& b) const;

    // The name of a stored slot, for the index.
    struct SlotName {
        const TypeNodes* nodes;
        std::string_view operator()(Slot slot) const {
            return (*nodes->pool_)[nodes->slots_[slot & ~NameIndex::kMark]].name();
        }
    };
    SlotName nameOfSlot() const { return SlotName{this}; }

    // Sorts `keys` by name.
    void sortKeys(std::vector<Key>& keys) const;
    // Merges the slots added since into order_ and drops removed ones.
    void sort() const;

    const NodePool* pool_;
    std::uint32_t type_;
    NameIndex index_;
    std::vector<NodeId> slots_;         // node per slot, kNoNode when free
    std::vector<Slot> freeSlots_;       // reusable: in no order and no walk
    mutable std::vector<Slot> order_;   // slots by name, as of the last sort
    mutable std::vector<Slot> added_;   // slots added since
    mutable std::size_t removedInOrder_ = 0;
    mutable std::uint64_t sorts_ = 0;   // tells walks that order_ changed
    std::uint64_t changes_ = 0;         // see changes()
    std::vector<StoreWalk*> walks_;
};

// Walks one type's nodes in name order while the visits may add, replace or
// remove nodes (see TypeNodes).
class StoreWalk {
public:
    explicit StoreWalk(TypeNodes& names);
    ~StoreWalk();
    StoreWalk(const StoreWalk&) = delete;
    StoreWalk& operator=(const StoreWalk&) = delete;

    // The node to visit next, or kNoNode when the walk is over.
    NodeId next() {
        // Mostly the next name of the order: nothing was added after the
        // walk's place, removed under it or sorted anew since the last step.
        if (!started_ || advanced_ || !later_.empty() || !addedSince_.empty() ||
            sorts_ != names_.sorts_) {
            return nextAfterChanges();
        }
        const auto& order = names_.order_;
        while (position_ < order.size()) {
            const TypeNodes::Slot slot = order[position_++];
            const NodeId node = names_.slots_[slot];
            if (node != kNoNode) {
                current_ = slot;
                keySlot_ = slot;
                keyNode_ = node;
                prefetchAhead();
                return node;
            }
        }
        current_ = TypeNodes::kNoSlot;
        return kNoNode;
    }

private:
    friend class TypeNodes;

    // next() for the first step and after the type changed under the walk.
    NodeId nextAfterChanges();
    // The walk visits records and their objects in name order, far apart in
    // memory: starts loading those a few steps ahead (in large graphs only).
    void prefetchAhead() const {
        constexpr std::size_t kRecordsAhead = 16;
        constexpr std::size_t kObjectsAhead = 8;
        const NodePool& pool = *names_.pool_;
        if (pool.size() <= kPrefetchFromNodes) {
            return;
        }
        const auto& order = names_.order_;
        if (position_ + kRecordsAhead < order.size()) {
            const NodeId ahead = names_.slots_[order[position_ + kRecordsAhead]];
            if (ahead != kNoNode) {
                prefetch(&pool[ahead]);
            }
        }
        if (position_ + kObjectsAhead < order.size()) {
            const NodeId ahead = names_.slots_[order[position_ + kObjectsAhead]];
            if (ahead != kNoNode) {
                prefetch(pool[ahead].updateable());
            }
        }
    }

    // Moves the walk to the first name after its current one.
    void advance();
    // Told by the type: `slot` was added (after the walk started).
    void added(TypeNodes::Slot slot);
    // Told by the type: `slot` is being removed.
    void removing(TypeNodes::Slot slot);

    TypeNodes& names_;
    bool started_ = false;
    bool advanced_ = false;
    TypeNodes::Slot current_ = TypeNodes::kNoSlot;  // kNoSlot: at the end
    // The last name visited (its slot and the node stored there then); its
    // key is only worked out when a name added or a new order needs it.
    TypeNodes::Slot keySlot_ = 0;
    NodeId keyNode_ = kNoNode;
    TypeNodes::Key currentKey() const { return names_.keyOf(keySlot_, keyNode_); }
    std::size_t position_ = 0;   // next candidate in order_
    std::uint64_t sorts_ = 0;    // order_ as of this sort
    std::vector<TypeNodes::Key> later_;  // added after the walk's place: a min-heap
    // Added since the walk's last step, before or after its place.
    std::vector<TypeNodes::Slot> addedSince_;
    static constexpr std::size_t kMergeAddedFrom = 64;
};

}  // namespace depgraph
