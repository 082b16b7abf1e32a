// StoreRanks: every node of one manager's store numbered by its place in the
// store's order (by type, then name, byte-wise, as StoreOrder compares), so
// that a pass can order nodes and tell whether a node is the one stored
// under its name by comparing integers instead of reading names.
//
// The numbers describe the store as it was when they were taken; they hold
// while no name was added to, replaced in or removed from any of its types
// since, which current() checks against the types' change counts. Taking
// them walks the whole store once.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/Prefetch.h>

#include <depgraph/internal/store/TypeNodes.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace depgraph {

class StoreRanks {
public:
    using Store = std::map<std::string, TypeNodes>;
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    // Whether the numbers describe `store` as it is now.
    bool current(const Store& store) const { return taken_ && version_ == versionOf(store); }

    // Numbers the nodes of `store`.
    void take(const Store& store) {
        taken_ = false;
        std::size_t limit = 0;
        for (const auto& entry : store) {
            entry.second.forEachNode([&](NodeId id) {
                limit = id >= limit ? std::size_t{id} + 1 : limit;
            });
        }
        ranks_.assign(limit, kNone);
        ranks_.shrink_to_fit();
        std::uint32_t next = 0;
        for (const auto& entry : store) {
            entry.second.forEachInOrder([&](NodeId id) { ranks_[id] = next++; });
        }
        stored_ = next;
        version_ = versionOf(store);
        taken_ = true;
    }

    // The place of `id` in the store's order, or kNone when it is not stored
    // there. Only while current().
    std::uint32_t of(NodeId id) const { return id < ranks_.size() ? ranks_[id] : kNone; }
    void prefetch(NodeId id) const {
        if (id < ranks_.size()) {
            depgraph::prefetch(&ranks_[id]);
        }
    }

    // How many nodes the store held when the numbers were taken.
    std::size_t stored() const { return stored_; }

    // Frees the numbers.
    void drop() {
        taken_ = false;
        std::vector<std::uint32_t>().swap(ranks_);
    }

private:
    // Grows with every change of any type (change counts only grow), and
    // with every type added.
    // Checked once per node a pass takes: a store of one type (the usual
    // case) is read without stepping through the map.
    static std::uint64_t versionOf(const Store& store) {
        std::uint64_t version = store.size();
        auto entry = store.begin();
        if (entry == store.end()) {
            return version;
        }
        version += entry->second.changes();
        if (store.size() == 1) {
            return version;
        }
        for (++entry; entry != store.end(); ++entry) {
            version += entry->second.changes();
        }
        return version;
    }

    std::vector<std::uint32_t> ranks_;
    std::uint64_t version_ = 0;
    std::size_t stored_ = 0;
    bool taken_ = false;
};

}  // namespace depgraph
