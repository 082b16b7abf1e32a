// NameIndex: a flat hash index from a node name to its slot in TypeNodes.
//
// Open addressing with linear probing over a power-of-two array of
// (hash, slot) pairs, at most half full; removal shifts the entries after
// it back, so there are no tombstones. The names themselves stay in the
// node records: an entry holds the full 32-bit hash of its name, and only
// entries whose hash matches are compared by name, through a function the
// owner passes in. Growing rehashes from the stored hashes and reads no
// name. One probe usually costs one cache line of the array, where a
// node-based hash map costs a bucket, a list node and the key.
//
// This is a small table of its own because the lookup of a parent by name
// is the one operation every edge pays on every expansion, and the
// standard library's node-based map made it the largest cost of a refresh
// (its allocations and pointer hops, and 56 bytes per name).
//
// Internal to the library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include <depgraph/node/Prefetch.h>

namespace depgraph {

class NameIndex {
public:
    using Slot = std::uint32_t;
    static constexpr Slot kNone = ~Slot{0};

    static std::uint32_t hashOf(std::string_view name) {
        const std::size_t h = std::hash<std::string_view>()(name);
        return static_cast<std::uint32_t>(h ^ (h >> 32));
    }

    std::size_t size() const { return size_; }

    // The slot stored for `name`, or kNone. nameOf(slot) gives a slot's name.
    template <typename NameOf>
    Slot find(std::string_view name, std::uint32_t hash, const NameOf& nameOf) const {
        if (entries_.empty()) {
            return kNone;
        }
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Entry& entry = entries_[at];
            if (entry.slot == kNone) {
                return kNone;
            }
            if (entry.hash == hash && nameOf(entry.slot) == name) {
                return entry.slot;
            }
        }
    }

    // Starts loading the entry a lookup of `hash` probes first.
    void prefetch(std::uint32_t hash) const {
        if (!entries_.empty()) {
            depgraph::prefetch(&entries_[hash & mask_]);
        }
    }

    // Adds `slot` for a name of hash `hash` that is not in the index.
    void insert(std::uint32_t hash, Slot slot) {
        if ((size_ + 1) * 2 > entries_.size()) {
            grow();
        }
        place(hash, slot);
        ++size_;
    }

    // Removes the entry of `name`; returns its slot, or kNone.
    template <typename NameOf>
    Slot erase(std::string_view name, std::uint32_t hash, const NameOf& nameOf) {
        if (entries_.empty()) {
            return kNone;
        }
        std::size_t at = hash & mask_;
        for (;; at = (at + 1) & mask_) {
            const Entry& entry = entries_[at];
            if (entry.slot == kNone) {
                return kNone;
            }
            if (entry.hash == hash && nameOf(entry.slot) == name) {
                break;
            }
        }
        const Slot removed = entries_[at].slot;
        // Shift back the entries that probed past the freed place.
        std::size_t hole = at;
        for (std::size_t next = (hole + 1) & mask_; entries_[next].slot != kNone;
             next = (next + 1) & mask_) {
            const std::size_t home = entries_[next].hash & mask_;
            // The entry may move to the hole when the hole lies on its probe
            // path, from its home up to where it is.
            const bool onPath = hole <= next ? (home <= hole || home > next)
                                             : (home <= hole && home > next);
            if (onPath) {
                entries_[hole] = entries_[next];
                hole = next;
            }
        }
        entries_[hole] = Entry{};
        --size_;
        return removed;
    }

private:
    struct Entry {
        std::uint32_t hash = 0;
        Slot slot = kNone;
    };

    void place(std::uint32_t hash, Slot slot) {
        std::size_t at = hash & mask_;
        while (entries_[at].slot != kNone) {
            at = (at + 1) & mask_;
        }
        entries_[at] = Entry{hash, slot};
    }

    void grow() {
        std::vector<Entry> old(entries_.empty() ? 16 : entries_.size() * 2);
        old.swap(entries_);
        mask_ = entries_.size() - 1;
        for (const Entry& entry : old) {
            if (entry.slot != kNone) {
                place(entry.hash, entry.slot);
            }
        }
    }

    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace depgraph
