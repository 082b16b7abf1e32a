// NodePool: the records of every node of a manager and its copies.
//
// Records live in chunks that never move, so a node's address stays valid
// for its whole life and a node is also known by its 32-bit id (chunk and
// slot): chunks of 64, 128, ... 2048 records, so that a small graph stays
// small, then chunks of 4096. A record is constructed when its id is first
// handed out, so a chunk costs only the memory it uses. Freed ids are
// reused. There is no allocation per node and no reference-count block
// beside it: who holds a node is counted in the record (DependencyNode::holds
// and ::names) by the code that owns the pool.
//
// An id is turned into an address through a table with one entry per 64
// ids (where those 64 records start): a shift, a load from a table that
// stays in the cache, and an offset, since every pass does it once per
// edge.
//
// The pool also hands out the ids of the passes that walk its nodes (see
// VisitMark). When those would overflow, every mark is cleared and counting
// starts again.
//
// It also hands out the stamps of the nodes' own updates, in the order the
// updates run, and keeps the status of each node's last own update where the
// record cannot hold it (a message, or a result beyond one byte): in a side
// table by node id, freed with the record. When the stamps would overflow,
// the stamps in use are renumbered in their order, so every comparison
// between two of them keeps its answer.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace depgraph {

class NodePool {
public:
    NodePool() = default;
    NodePool(const NodePool&) = delete;
    NodePool& operator=(const NodePool&) = delete;

    NodePool(NodePool&&) = delete;
    ~NodePool();

    DependencyNode& operator[](NodeId id) { return *at(id); }
    const DependencyNode& operator[](NodeId id) const { return *at(id); }

    // A new node in the state of a new node (DependencyNode::create).
    NodeId create(std::uint32_t type, const std::string& name, IUpdateable* object, bool primary,
                  const DependencyNode::ListenerSet* listeners);
    // Makes the slot of `id` free for reuse.
    void destroy(NodeId id) noexcept;

    // The id of the live node at `address`, or kNoNode when no live node of
    // this pool is there.
    NodeId idOf(const DependencyNode* address) const;

    // Calls visit(node) for every live node, by id.
    template <typename Visit>
    void forEachLive(Visit&& visit) {
        for (NodeId id = 0; id < used_; ++id) {
            DependencyNode& node = (*this)[id];
            if (node.id() == id) {
                visit(node);
            }
        }
    }

    // Number of live nodes.
    std::size_t size() const { return live_; }
    // Every id handed out is below this.
    NodeId slots() const { return used_; }

    // A fresh pass id, never zero.
    std::uint32_t newPassId();

    // A stamp for an own update about to run: above every stamp handed out
    // before, never zero. Renumbering the stamps in use may throw
    // std::bad_alloc, before anything is stamped.
    std::uint32_t newUpdateStamp() {
        if (lastStamp_ == kLastStamp) {
            renumberStamps();
        }
        return ++lastStamp_;
    }
    // For tests: the next stamp handed out follows `stamp`.
    void setLastUpdateStamp(std::uint32_t stamp) { lastStamp_ = stamp; }

    // Records `status` as the last own status of `id`: in the record when it
    // fits there, else in the side table.
    void keepOwnStatus(NodeId id, const UpdateStatus& status) {
        DependencyNode& node = (*this)[id];
        // Mostly a result without a message, for a record that holds its
        // status itself.
        if (status.message.empty() && status.result >= 0 && status.result <= 0xFF &&
            !node.ownStatusKept()) {
            node.setOwnResult(static_cast<std::uint8_t>(status.result), false);
            return;
        }
        keepOwnStatusAside(id, status);
    }
    // The last own status of `id`; only meaningful once an own update ran.
    UpdateStatus ownStatus(NodeId id) const;
    // Statuses held in the side table.
    std::size_t keptStatuses() const { return kept_.size(); }

private:
    static constexpr unsigned kFirstChunkBits = 6;  // 64 records
    static constexpr unsigned kChunkBits = 12;      // 4096 records
    static constexpr NodeId kChunkSize = NodeId{1} << kChunkBits;
    static constexpr NodeId kChunkMask = kChunkSize - 1;
    static constexpr std::size_t kGrowingChunks = kChunkBits - kFirstChunkBits;  // 64 .. 2048
    static constexpr NodeId kGrowingIds = kChunkSize - (NodeId{1} << kFirstChunkBits);
    static constexpr std::uint32_t kLastPassId = (std::uint32_t{1} << 31) - 1;
    static constexpr std::uint32_t kLastStamp = ~std::uint32_t{0};

    // Gives the stamps in use the numbers 1, 2, ... in their order.
    void renumberStamps();
    // keepOwnStatus() where the side table is involved.
    void keepOwnStatusAside(NodeId id, const UpdateStatus& status);

    // Raw room for records; constructed one by one as ids are handed out.
    struct Room {
        alignas(DependencyNode) unsigned char bytes[sizeof(DependencyNode)];
    };
    // Chunk k < kGrowingChunks holds 64 << k records from id 64 * (2^k - 1)
    // on; the chunks after it hold 4096 each from id kGrowingIds on.
    static unsigned log2Of(std::uint32_t value) {  // value > 0
#if defined(__GNUC__) || defined(__clang__)
        return 31u - static_cast<unsigned>(__builtin_clz(value));
#else
        unsigned bits = 0;
        while (value >>= 1) {
            ++bits;
        }
        return bits;
#endif
    }
    static std::size_t chunkOf(NodeId id) {
        if (id >= kGrowingIds) {
            return kGrowingChunks + ((id - kGrowingIds) >> kChunkBits);
        }
        return log2Of((id >> kFirstChunkBits) + 1);
    }
    static std::size_t chunkStart(std::size_t chunk) {
        if (chunk >= kGrowingChunks) {
            return kGrowingIds + ((chunk - kGrowingChunks) << kChunkBits);
        }
        return ((std::size_t{1} << chunk) - 1) << kFirstChunkBits;
    }
    static std::size_t chunkSize(std::size_t chunk) {
        return chunk >= kGrowingChunks ? kChunkSize : std::size_t{1} << (kFirstChunkBits + chunk);
    }
    DependencyNode* at(NodeId id) const {
        return reinterpret_cast<DependencyNode*>(blocks_[id >> kFirstChunkBits][id & kBlockMask].bytes);
    }
    static constexpr NodeId kBlockMask = (NodeId{1} << kFirstChunkBits) - 1;

    std::vector<std::unique_ptr<Room[]>> chunks_;
    // Where the records of ids 64k .. 64k+63 start, by k.
    std::vector<Room*> blocks_;
    std::vector<std::pair<const DependencyNode*, std::uint32_t>> bases_;  // by address
    std::vector<NodeId> free_;
    NodeId used_ = 0;         // slots handed out at least once
    NodeId constructed_ = 0;  // slots holding a record
    std::size_t live_ = 0;
    std::uint32_t lastPassId_ = 0;
    std::uint32_t lastStamp_ = 0;
    std::unordered_map<NodeId, UpdateStatus> kept_;  // own statuses the records cannot hold
};

}  // namespace depgraph
