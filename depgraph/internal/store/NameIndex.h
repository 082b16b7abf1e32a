// NameIndex: a flat hash index from a node name to its slot in TypeNodes.
//
// Open addressing with linear probing over a power-of-two array of 16-byte
// entries, at most half full; removal shifts the entries after it back, so
// there are no tombstones. An entry holds the full 32-bit hash of its name,
// the slot, and a name of up to seven bytes in place; a longer name stays
// only in the node record and is compared there, through a function the
// owner passes in, when the hashes match. Growing rehashes from the stored
// hashes and reads no name. A lookup of a short name costs one cache line
// of the array, where a node-based hash map costs a bucket, a list node and
// the key.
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
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include <depgraph/internal/graph/Prefetch.h>

namespace depgraph {

class NameIndex {
public:
    using Slot = std::uint32_t;
    static constexpr Slot kNone = ~Slot{0};
    // Beside each slot the index keeps one bit of the owner's (whether the
    // node stored there has an object), so that a lookup needs nothing else.
    static constexpr Slot kMark = Slot{1} << 31;

    static std::uint32_t hashOf(std::string_view name) { return hashOf(name, inlineOf(name)); }
    // The same, given inlineOf(name).
    static std::uint32_t hashOf(std::string_view name, std::uint64_t word) {
        // A short name (the common case) is mixed from its in-place word,
        // which costs far less than hashing its bytes; a longer one's
        // std::hash is mixed the same way.
        std::uint64_t h = word != 0
                              ? word
                              : static_cast<std::uint64_t>(std::hash<std::string_view>()(name));
        h ^= h >> 33;
        h *= 0xff51afd7ed558ccdULL;
        h ^= h >> 33;
        h *= 0xc4ceb9fe1a85ec53ULL;
        h ^= h >> 33;
        return static_cast<std::uint32_t>(h);
    }

    // A name of up to seven bytes as one word (byte i in bits 8i to 8i+7,
    // then its length plus one in the top byte); zero for a longer name.
    static std::uint64_t inlineOf(std::string_view name) {
        const std::size_t size = name.size();
        if (size > 7) {
            return 0;
        }
        const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
        const std::uint64_t length = static_cast<std::uint64_t>(size + 1) << 56;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
        // Two loads that overlap in the middle cover every length from 2 on;
        // the bytes they share land in the same bits.
        if (size >= 4) {
            std::uint32_t low;
            std::uint32_t high;
            std::memcpy(&low, bytes, 4);
            std::memcpy(&high, bytes + size - 4, 4);
            return length | low | (static_cast<std::uint64_t>(high) << (8 * (size - 4)));
        }
        if (size >= 2) {
            std::uint16_t low;
            std::uint16_t high;
            std::memcpy(&low, bytes, 2);
            std::memcpy(&high, bytes + size - 2, 2);
            return length | low | (static_cast<std::uint64_t>(high) << (8 * (size - 2)));
        }
        return length | (size == 1 ? bytes[0] : 0u);
#else
        std::uint64_t word = length;
        for (std::size_t i = 0; i < size; ++i) {
            word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
        }
        return word;
#endif
    }

    std::size_t size() const { return size_; }

    // The slot stored for `name` with its mark (kMark), or kNone.
    // nameOf(slot) gives a slot's name.
    template <typename NameOf>
    Slot find(std::string_view name, std::uint32_t hash, const NameOf& nameOf) const {
        return find(name, inlineOf(name), hash, nameOf);
    }
    // The same, given inlineOf(name) as `short_`.
    template <typename NameOf>
    Slot find(std::string_view name, std::uint64_t short_, std::uint32_t hash,
              const NameOf& nameOf) const {
        if (entries_.empty()) {
            return kNone;
        }
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            const Entry& entry = entries_[at];
            if (entry.slot == kNone) {
                return kNone;
            }
            if (entry.hash == hash && matches(entry, name, short_, nameOf)) {
                return entry.slot;
            }
        }
    }

    // Sets the mark of the entry of `name`, which is in the index.
    template <typename NameOf>
    void setMark(std::string_view name, bool mark, const NameOf& nameOf) {
        const std::uint32_t hash = hashOf(name);
        const std::uint64_t short_ = inlineOf(name);
        for (std::size_t at = hash & mask_;; at = (at + 1) & mask_) {
            Entry& entry = entries_[at];
            if (entry.hash == hash && matches(entry, name, short_, nameOf)) {
                entry.slot = (entry.slot & ~kMark) | (mark ? kMark : 0);
                return;
            }
        }
    }

    // Starts loading the entry a lookup of `hash` probes first.
    void prefetch(std::uint32_t hash) const {
        if (!entries_.empty()) {
            depgraph::prefetch(&entries_[hash & mask_]);
        }
    }

    // Adds `slot` (with its mark) for `name`, which is not in the index.
    void insert(std::string_view name, Slot slot) {
        if ((size_ + 1) * 2 > entries_.size()) {
            grow();
        }
        place(Entry{hashOf(name), slot, inlineOf(name)});
        ++size_;
    }

    // Removes the entry of `name`; returns its slot with its mark, or kNone.
    template <typename NameOf>
    Slot erase(std::string_view name, std::uint32_t hash, const NameOf& nameOf) {
        if (entries_.empty()) {
            return kNone;
        }
        const std::uint64_t short_ = inlineOf(name);
        std::size_t at = hash & mask_;
        for (;; at = (at + 1) & mask_) {
            const Entry& entry = entries_[at];
            if (entry.slot == kNone) {
                return kNone;
            }
            if (entry.hash == hash && matches(entry, name, short_, nameOf)) {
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
        std::uint64_t name = 0;  // inlineOf() of the name
    };

    template <typename NameOf>
    static bool matches(const Entry& entry, std::string_view name, std::uint64_t short_,
                        const NameOf& nameOf) {
        if (entry.name != 0 || short_ != 0) {
            return entry.name == short_;
        }
        return nameOf(entry.slot & ~kMark) == name;
    }

    void place(const Entry& added) {
        std::size_t at = added.hash & mask_;
        while (entries_[at].slot != kNone) {
            at = (at + 1) & mask_;
        }
        entries_[at] = added;
    }

    void grow() {
        std::vector<Entry> old(entries_.empty() ? 16 : entries_.size() * 2);
        old.swap(entries_);
        mask_ = entries_.size() - 1;
        for (const Entry& entry : old) {
            if (entry.slot != kNone) {
                place(entry);
            }
        }
    }

    std::vector<Entry> entries_;
    std::size_t mask_ = 0;
    std::size_t size_ = 0;
};

}  // namespace depgraph
