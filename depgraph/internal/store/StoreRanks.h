// StoreRanks: every node of one manager's store numbered by its place in the
// store's order (by type, then name, byte-wise, as StoreOrder compares), so
// that a pass can order nodes and tell whether a node is the one stored
// under its name by comparing integers instead of reading names.
//
// The numbers describe the store as it was when they were taken; they hold
// while no name was added to, replaced in or removed from any of its types
// since, which current() checks against the types' change counts. Taking
// them walks the whole store once. order() puts a list in the store's order
// by the numbers; for a long list it uses a table by number, as long as the
// store, kept empty between calls.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/Prefetch.h>

#include <depgraph/internal/store/TypeNodes.h>

#include <algorithm>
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

    // Puts `ids` in the store's order, each once. Every one must have a
    // number; only while current(). A list that holds a good share of the
    // store is placed by number in one sweep over the store's numbers, a
    // shorter one sorted.
    void order(std::vector<NodeId>& ids) {
        if (ids.size() * kSweepShare < stored_) {
            std::sort(ids.begin(), ids.end(), [&](NodeId a, NodeId b) { return of(a) < of(b); });
            ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
            return;
        }
        byRank_.resize(stored_, kNoNode);
        for (const NodeId id : ids) {
            byRank_[of(id)] = id;
        }
        ids.clear();
        for (NodeId& id : byRank_) {
            if (id != kNoNode) {
                ids.push_back(id);
                id = kNoNode;
            }
        }
    }

    // Frees the numbers.
    void drop() {
        taken_ = false;
        std::vector<std::uint32_t>().swap(ranks_);
        std::vector<NodeId>().swap(byRank_);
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

    // A list at least 1/kSweepShare of the store is placed by a sweep.
    static constexpr std::size_t kSweepShare = 16;

    std::vector<std::uint32_t> ranks_;
    std::vector<NodeId> byRank_;  // order()'s working memory: kNoNode between calls
    std::uint64_t version_ = 0;
    std::size_t stored_ = 0;
    bool taken_ = false;
};

}  // namespace depgraph
