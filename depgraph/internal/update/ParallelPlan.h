// ParallelPlan: what a parallel update pass learns from its walk before any
// update starts (ParallelUpdatePass.cpp).
//
// Contract. add() is called for each node the walk would finish, in that
// order, with the parent list the walk fetched for it, the flags its
// parents answered at once, and the node whose walk entered it (kNoNode for
// a root); a node's planned parents are added before it. link() then works
// out the places of the entering nodes and each node's planned children.
// The place of a node is its position in `nodes`. The index by node id is
// memory the caller keeps between passes: every place set is put back to
// kNone by the destructor, whatever threw.
//
// Layout: one record of 32 bytes per planned node (what the run reads and
// writes for a node and for each of its children comes in one cache line);
// the parent lists, and each entry's planned place, in two arrays beside
// it; the children of each node in one array, by the offsets in its record.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace depgraph {

struct PlannedNode {
    NodeId id;
    std::int32_t flags;  // the parents' flags, as they come in
    // The place of the node whose walk entered this one (kNone for a root):
    // the serial pass joins a node's status, then those of the nodes it
    // entered, into the status of the one that entered it. Its node id
    // until link().
    std::uint32_t enteredFrom;
    std::uint32_t parentsBegin;  // its list in `parents`
    std::uint32_t parentsEnd;
    std::uint32_t childrenBegin;  // its planned children in `children`, after link()
    std::uint32_t childrenEnd;    // (until then, how many there are)
    std::uint32_t waiting;        // planned parents not yet done
};

static_assert(sizeof(PlannedNode) == 32, "two planned nodes to a cache line");

struct ParallelPlan {
    static constexpr std::uint32_t kNone = ~std::uint32_t{0};

    std::vector<PlannedNode> nodes;  // in the order the serial pass finishes them
    std::vector<NodeId> parents;     // each node's list as the walk fetched it
    std::vector<std::uint32_t> parentPlaces;  // each entry's place, or kNone
    std::vector<std::uint32_t> children;
    // What the roots and the parents that answered at once answered, joined.
    std::int32_t answeredAtOnce = 0;
    std::vector<std::uint32_t>& index;  // each planned node's place, by id

    explicit ParallelPlan(std::vector<std::uint32_t>& memory) : index(memory) {}
    ~ParallelPlan() {
        for (const PlannedNode& node : nodes) {
            index[node.id] = kNone;
        }
    }
    ParallelPlan(const ParallelPlan&) = delete;
    ParallelPlan& operator=(const ParallelPlan&) = delete;

    // Room for about `count` nodes: a pass over pending roots plans about
    // as many nodes as it has roots.
    void reserve(std::size_t count) { nodes.reserve(count); }

    std::uint32_t indexOf(NodeId id) const { return id < index.size() ? index[id] : kNone; }

    void add(NodeId id, const NodeId* parentList, std::size_t parentCount, std::int32_t flags,
             NodeId enteredFrom) {
        if (index.size() <= id) {
            index.resize(std::max<std::size_t>(id + 1, index.size() * 2), kNone);
        }
        const auto place = static_cast<std::uint32_t>(nodes.size());
        PlannedNode& node = nodes.emplace_back();
        index[id] = place;
        node.id = id;
        node.flags = flags;
        answeredAtOnce |= flags;
        node.enteredFrom = enteredFrom;
        node.parentsBegin = static_cast<std::uint32_t>(parents.size());
        node.childrenBegin = 0;
        node.childrenEnd = 0;
        std::uint32_t planned = 0;
        for (std::size_t i = 0; i < parentCount; ++i) {
            const NodeId parent = parentList[i];
            parents.push_back(parent);
            const std::uint32_t parentPlace = indexOf(parent);
            parentPlaces.push_back(parentPlace);
            if (parentPlace != kNone) {
                ++planned;
                ++nodes[parentPlace].childrenEnd;
            }
        }
        node.parentsEnd = static_cast<std::uint32_t>(parents.size());
        node.waiting = planned;
    }

    void link() {
        std::uint32_t offset = 0;
        for (PlannedNode& node : nodes) {
            node.enteredFrom = node.enteredFrom == kNoNode ? kNone : indexOf(node.enteredFrom);
            const std::uint32_t count = node.childrenEnd;
            node.childrenBegin = offset;
            node.childrenEnd = offset;
            offset += count;
        }
        children.assign(offset, 0);
        for (std::size_t k = 0; k < nodes.size(); ++k) {
            for (std::uint32_t i = nodes[k].parentsBegin; i < nodes[k].parentsEnd; ++i) {
                const std::uint32_t parent = parentPlaces[i];
                if (parent != kNone) {
                    children[nodes[parent].childrenEnd++] = static_cast<std::uint32_t>(k);
                }
            }
        }
    }
};

}  // namespace depgraph
