// NodePool: the records of every node of a manager and its copies.
//
// Records live in chunks that never move, so a node's address stays valid
// for its whole life and a node is also known by its 32-bit id (chunk and
// slot): a first chunk of 64 records, so that a small graph stays small, then
// chunks of 4096. A record is constructed when its id is first handed out,
// so a chunk costs only the memory it uses. Freed ids are reused. There is no allocation per node and no
// reference-count block beside it: who holds a node is counted in the record
// (DependencyNode::holds and ::names) by the code that owns the pool.
//
// The pool also hands out the ids of the passes that walk its nodes (see
// VisitMark). When those would overflow, every mark is cleared and counting
// starts again.
//
// Internal to the library.
#pragma once

#include <depgraph/node/DependencyNode.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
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

    // A fresh pass id, never zero.
    std::uint32_t newPassId();

private:
    static constexpr NodeId kFirstChunkSize = 64;
    static constexpr unsigned kChunkBits = 12;
    static constexpr NodeId kChunkSize = NodeId{1} << kChunkBits;
    static constexpr NodeId kChunkMask = kChunkSize - 1;
    static constexpr std::uint32_t kLastPassId = (std::uint32_t{1} << 31) - 1;

    // Raw room for records; constructed one by one as ids are handed out.
    struct Room {
        alignas(DependencyNode) unsigned char bytes[sizeof(DependencyNode)];
    };
    static std::size_t chunkOf(NodeId id) {
        return id < kFirstChunkSize ? 0 : 1 + ((id - kFirstChunkSize) >> kChunkBits);
    }
    static std::size_t offsetOf(NodeId id) {
        return id < kFirstChunkSize ? id : (id - kFirstChunkSize) & kChunkMask;
    }
    static std::size_t chunkSize(std::size_t chunk) {
        return chunk == 0 ? kFirstChunkSize : kChunkSize;
    }
    DependencyNode* at(NodeId id) const {
        return reinterpret_cast<DependencyNode*>(chunks_[chunkOf(id)][offsetOf(id)].bytes);
    }

    std::vector<std::unique_ptr<Room[]>> chunks_;
    std::vector<std::pair<const DependencyNode*, std::uint32_t>> bases_;  // by address
    std::vector<NodeId> free_;
    NodeId used_ = 0;         // slots handed out at least once
    NodeId constructed_ = 0;  // slots holding a record
    std::size_t live_ = 0;
    std::uint32_t lastPassId_ = 0;
};

}  // namespace depgraph
