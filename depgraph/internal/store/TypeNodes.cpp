// One type's nodes by name: the index, the name order and walks over it.
#include <depgraph/internal/store/TypeNodes.h>

#include <algorithm>
#include <cstring>

namespace depgraph {

TypeNodes::TypeNodes(const TypeNodes& other)
    : pool_(other.pool_),
      type_(other.type_),
      index_(other.index_),
      slots_(other.slots_),
      freeSlots_(other.freeSlots_),
      order_(other.order_),
      added_(other.added_),
      removedInOrder_(other.removedInOrder_),
      changes_(other.changes_) {}

TypeNodes::Key TypeNodes::keyOf(Slot slot, NodeId node) const {
    const std::string_view name = (*pool_)[node].name();
    unsigned char bytes[8] = {};
    std::memcpy(bytes, name.data(), std::min<std::size_t>(name.size(), 8));
    std::uint64_t prefix = 0;
    for (const unsigned char byte : bytes) {
        prefix = (prefix << 8) | byte;
    }
    return {prefix, slot, node};
}

bool TypeNodes::less(const Key& a, const Key& b) const {
    if (a.prefix != b.prefix) {
        return a.prefix < b.prefix;
    }
    return (*pool_)[a.node].name() < (*pool_)[b.node].name();
}

void TypeNodes::insert(NodeId node) {
    Slot slot;
    if (!freeSlots_.empty() && walks_.empty()) {
        slot = freeSlots_.back();
        slots_[slot] = node;
    } else {
        slot = static_cast<Slot>(slots_.size());
        slots_.push_back(node);
    }
    const std::string_view name = (*pool_)[node].name();
    bool indexed = false;
    try {
        index_.insert(name, slot | ((*pool_)[node].hasUpdateable() ? NameIndex::kMark : 0));
        indexed = true;
        added_.push_back(slot);
    } catch (...) {
        if (indexed) {
            index_.erase(name, NameIndex::hashOf(name), nameOfSlot());
        }
        if (slot + 1 == slots_.size()) {
            slots_.pop_back();
        } else {
            slots_[slot] = kNoNode;
        }
        throw;
    }
    if (!freeSlots_.empty() && freeSlots_.back() == slot) {
        freeSlots_.pop_back();
    }
    for (StoreWalk* walk : walks_) {
        walk->added(slot);
    }
    ++changes_;
}

NodeId TypeNodes::replace(NodeId node) {
    const std::string_view name = (*pool_)[node].name();
    const Slot slot =
        index_.find(name, NameIndex::hashOf(name), nameOfSlot()) & ~NameIndex::kMark;
    const NodeId old = slots_[slot];
    slots_[slot] = node;
    index_.setMark(name, (*pool_)[node].hasUpdateable(), nameOfSlot());
    ++changes_;
    return old;
}

NodeId TypeNodes::erase(std::string_view name) {
    const std::uint32_t hash = NameIndex::hashOf(name);
    const Slot found = index_.find(name, hash, nameOfSlot());
    if (found == NameIndex::kNone) {
        return kNoNode;
    }
    const Slot slot = found & ~NameIndex::kMark;
    const NodeId old = slots_[slot];
    for (StoreWalk* walk : walks_) {
        walk->removing(slot);
    }
    index_.erase(name, hash, nameOfSlot());
    slots_[slot] = kNoNode;
    ++removedInOrder_;
    ++changes_;
    return old;
}

void TypeNodes::sortKeys(std::vector<Key>& keys) const {
    const auto byName = [this](const Key& a, const Key& b) { return less(a, b); };
    if (keys.size() < 1024) {
        std::sort(keys.begin(), keys.end(), byName);
        return;
    }
    // By prefix first: a byte-wise radix sort, least significant byte
    // first, skipping the bytes every key has alike; then each run of equal
    // prefixes by whole name.
    std::vector<Key> other(keys.size());
    for (unsigned shift = 0; shift < 64; shift += 8) {
        std::size_t counts[257] = {};
        for (const Key& key : keys) {
            ++counts[((key.prefix >> shift) & 0xFF) + 1];
        }
        bool alike = false;
        for (std::size_t digit = 1; digit <= 256; ++digit) {
            alike = alike || counts[digit] == keys.size();
        }
        if (alike) {
            continue;
        }
        for (std::size_t digit = 1; digit <= 256; ++digit) {
            counts[digit] += counts[digit - 1];
        }
        for (const Key& key : keys) {
            other[counts[(key.prefix >> shift) & 0xFF]++] = key;
        }
        keys.swap(other);
    }
    for (auto run = keys.begin(); run != keys.end();) {
        auto end = run + 1;
        while (end != keys.end() && end->prefix == run->prefix) {
            ++end;
        }
        if (end - run > 1) {
            std::sort(run, end, byName);
        }
        run = end;
    }
}

void TypeNodes::sort() const {
    if (added_.empty() && removedInOrder_ * 4 <= order_.size()) {
        return;
    }
    std::vector<Key> fresh;
    fresh.reserve(added_.size());
    for (const Slot slot : added_) {
        if (slots_[slot] != kNoNode) {
            fresh.push_back(keyOf(slot));
        }
    }
    sortKeys(fresh);

    std::vector<Slot> merged;
    merged.reserve(order_.size() - std::min(order_.size(), removedInOrder_) + fresh.size());
    auto next = fresh.begin();
    for (const Slot slot : order_) {
        if (slots_[slot] == kNoNode) {
            continue;
        }
        const Key key = keyOf(slot);
        while (next != fresh.end() && less(*next, key)) {
            merged.push_back((next++)->slot);
        }
        merged.push_back(slot);
    }
    for (; next != fresh.end(); ++next) {
        merged.push_back(next->slot);
    }
    order_.swap(merged);
    added_.clear();
    removedInOrder_ = 0;
    ++sorts_;
    if (walks_.empty()) {
        // Free slots are in no order and no walk any more: reusable.
        auto& self = const_cast<TypeNodes&>(*this);
        self.freeSlots_.clear();
        for (Slot slot = 0; slot < slots_.size(); ++slot) {
            if (slots_[slot] == kNoNode) {
                self.freeSlots_.push_back(slot);
            }
        }
    }
}

StoreWalk::StoreWalk(TypeNodes& names) : names_(names) { names_.walks_.push_back(this); }

StoreWalk::~StoreWalk() {
    auto& walks = names_.walks_;
    walks.erase(std::find(walks.begin(), walks.end(), this));
}

NodeId StoreWalk::nextAfterChanges() {
    if (!started_) {
        started_ = true;
        names_.sort();
        sorts_ = names_.sorts_;
        position_ = 0;
        advance();
    } else if (!advanced_) {
        advance();
    }
    advanced_ = false;
    return current_ == TypeNodes::kNoSlot ? kNoNode : names_.slots_[current_];
}

void StoreWalk::advance() {
    const auto heapOrder = [this](const TypeNodes::Key& a, const TypeNodes::Key& b) {
        return names_.less(b, a);
    };
    const bool rebuilt = sorts_ != names_.sorts_;
    if (!rebuilt && !addedSince_.empty()) {
        const std::size_t many = later_.size() + addedSince_.size();
        if (many >= kMergeAddedFrom && many * 8 >= names_.order_.size()) {
            // Many names added (an expansion that creates a large part of
            // the graph from one node): merged into the order at once, which
            // costs less than a heap step for each.
            names_.sort();
        } else {
            // The walk has not moved since they were added: those after its
            // place are visited in their turn.
            const TypeNodes::Key current = currentKey();
            for (const TypeNodes::Slot slot : addedSince_) {
                if (names_.slots_[slot] == kNoNode) {
                    continue;
                }
                const TypeNodes::Key key = names_.keyOf(slot);
                if (names_.less(current, key)) {
                    later_.push_back(key);
                    std::push_heap(later_.begin(), later_.end(), heapOrder);
                }
            }
            addedSince_.clear();
        }
    }
    if (sorts_ != names_.sorts_) {
        // The order was rebuilt under the walk: find the place again. Names
        // added meanwhile are in it now, those before the walk's place too.
        sorts_ = names_.sorts_;
        later_.clear();
        addedSince_.clear();
        const auto& order = names_.order_;
        const TypeNodes::Key current = currentKey();
        if (!rebuilt) {
            // Sorted just now by this walk: the order holds no removed name.
            position_ = static_cast<std::size_t>(
                std::upper_bound(order.begin(), order.end(), current,
                                 [this](const TypeNodes::Key& key, TypeNodes::Slot slot) {
                                     return names_.less(key, names_.keyOf(slot));
                                 }) -
                order.begin());
        } else {
            // Rare (a query or another walk sorted meanwhile), so a plain
            // scan; removed names are skipped without reading them.
            position_ = 0;
            while (position_ < order.size() &&
                   (names_.slots_[order[position_]] == kNoNode ||
                    !names_.less(current, names_.keyOf(order[position_])))) {
                ++position_;
            }
        }
    }
    const auto& order = names_.order_;
    while (position_ < order.size() && names_.slots_[order[position_]] == kNoNode) {
        ++position_;
    }
    while (!later_.empty() && names_.slots_[later_.front().slot] == kNoNode) {
        std::pop_heap(later_.begin(), later_.end(), heapOrder);
        later_.pop_back();
    }
    const bool fromOrder = position_ < order.size();
    if (!fromOrder && later_.empty()) {
        current_ = TypeNodes::kNoSlot;
        return;
    }
    // The next name of the order, unless an added one comes before it; only
    // then are keys compared.
    bool takeLater = !fromOrder;
    if (fromOrder && !later_.empty()) {
        takeLater = names_.less(later_.front(), names_.keyOf(order[position_]));
    }
    if (takeLater) {
        const TypeNodes::Key pick = later_.front();
        std::pop_heap(later_.begin(), later_.end(), heapOrder);
        later_.pop_back();
        current_ = pick.slot;
        keyNode_ = pick.node;
    } else {
        current_ = order[position_];
        keyNode_ = names_.slots_[current_];
        ++position_;
    }
    keySlot_ = current_;
    prefetchAhead();
}

void StoreWalk::added(TypeNodes::Slot slot) {
    if (!started_ || current_ == TypeNodes::kNoSlot) {
        return;
    }
    // Sorted out at the walk's next step (advance): one added before the
    // walk's place is not visited by this walk.
    addedSince_.push_back(slot);
}

void StoreWalk::removing(TypeNodes::Slot slot) {
    if (started_ && current_ == slot) {
        // Step past the name before it goes; the next call returns that node.
        advance();
        advanced_ = true;
    }
}

}  // namespace depgraph
