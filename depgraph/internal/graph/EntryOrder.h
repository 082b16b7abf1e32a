// EntryOrder: the graph as the cycle check, the unreferenced nodes and the
// dump see it, over the parent lists.
//
// A numbering gives each node an entry number in the order it entered the
// graph: a node whose list is recorded comes first, then each parent in list
// order, as each is met for the first time. A full expansion starts a new
// numbering; an incremental refresh keeps it and appends what is new.
//
// A node's recorded edges are its parent list as it stood when it was
// recorded. While the list in the arena is unchanged (the usual case) that
// is the list itself and nothing is copied. When a recorded list is about to
// change before it is recorded again (a lookup pointing an entry at a
// replaced parent's successor, a list fetched again, a freed node letting go
// of its list), the list as recorded is kept aside first, so the edges stay
// those recorded until the node is recorded again or the numbering starts
// over.
//
// A node taken out of the numbering (it left the store) leaves a hole: its
// number still stands for it where a recorded list names it, but it has no
// edges and is left out of the listings. A node numbered again after that
// gets a new number; the recorded lists that name it keep naming the hole
// (they are kept aside first, found through the child links).
//
// An edge leads to a number, not to a node: a list kept aside holds the
// numbers its parents had, so it names the hole a record left even after
// the record is freed and its slot in the pool reused.
//
// Layout: per node, in its record, its number (entry) and a stamp: the
// numbering's era times four, plus kRecorded when its edges are recorded
// and kHole when it left. Here: the nodes by number (entered_; a number
// whose node has another number, another era or left is a hole) and the
// lists kept aside, as numbers, by node.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/graph/NodePool.h>

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace depgraph {

class EntryOrder {
public:
    // `children`: the child links by node id, where they are kept.
    EntryOrder(NodePool& pool, const std::vector<ParentRef>& arena,
               const std::vector<std::vector<NodeId>>& children)
        : pool_(pool), arena_(arena), children_(children) {}
    EntryOrder(const EntryOrder&) = delete;
    EntryOrder& operator=(const EntryOrder&) = delete;

    // Forgets every number, edge and list kept aside.
    void restart();

    // Whether `node` has a number in this numbering and did not leave.
    bool numbered(const DependencyNode& node) const {
        return (node.entryStamp >> 2) == era_ && (node.entryStamp & kHole) == 0;
    }
    bool recorded(const DependencyNode& node) const {
        return (node.entryStamp >> 2) == era_ && (node.entryStamp & kRecorded) != 0;
    }
    // The number of `id`, numbering it when it has none (or left). Inline
    // for a node numbered already, as most parents of a recorded list are.
    std::uint32_t number(NodeId id) {
        const DependencyNode& node = pool_[id];
        return numbered(node) ? node.entry : numberAnew(id);
    }
    // Records `parents[0, count)` as the edges of `child`, numbering the
    // child first, then each parent.
    void record(NodeId child, const NodeId* parents, std::size_t count);
    // `child`'s list in the arena is about to change: keeps the recorded
    // edges aside when they are still the list.
    void willChange(NodeId child) {
        if (recorded(pool_[child]) && kept_.count(child) == 0) {
            keepAside(child);
        }
    }
    // `id` left: no edges, no listing; its number stays a hole.
    void leave(NodeId id);

    // Slots of the numbering, holes included, and holes among them.
    std::size_t size() const { return entered_.size(); }
    std::size_t holes() const { return holes_; }
    // The node of slot `at`, or kNoNode for a hole.
    NodeId at(std::size_t slot) const {
        const NodeId id = entered_[slot];
        const DependencyNode& node = pool_[id];
        return node.id() == id && node.entry == slot && numbered(node) ? id : kNoNode;
    }
    // The node numbered `slot` when it has not left, for the node that took
    // the number (its record may since be freed, or hold another node).
    NodeId firstAt(std::size_t slot) const { return entered_[slot]; }
    // Calls visit(number) for each recorded edge of `id`, in order.
    template <typename Visit>
    void forEachEdge(NodeId id, Visit&& visit) const {
        Cursor cursor = edges(id);
        for (std::size_t slot = 0; advance(cursor, slot);) {
            visit(slot);
        }
    }
    // A cursor over the recorded edges of one node, for iterative searches.
    struct Cursor {
        const std::uint32_t* kept;  // the list kept aside, or null: the arena's
        std::uint32_t at;
        std::uint32_t end;
    };
    Cursor edges(NodeId id) const;
    // The number the next edge leads to, or false at the end.
    bool advance(Cursor& cursor, std::size_t& slot) const {
        if (cursor.at == cursor.end) {
            return false;
        }
        slot = cursor.kept != nullptr ? cursor.kept[cursor.at]
                                      : pool_[arena_[cursor.at].node()].entry;
        ++cursor.at;
        return true;
    }

    // Lists kept aside now (for tests).
    std::size_t keptLists() const { return kept_.size(); }

private:
    static constexpr std::uint64_t kRecorded = 1;
    static constexpr std::uint64_t kHole = 2;

    void keepAside(NodeId child);
    // number() for a node without a number in this numbering, or that left.
    std::uint32_t numberAnew(NodeId id);

    NodePool& pool_;
    const std::vector<ParentRef>& arena_;
    const std::vector<std::vector<NodeId>>& children_;
    std::uint64_t era_ = 1;
    std::vector<NodeId> entered_;
    std::unordered_map<NodeId, std::vector<std::uint32_t>> kept_;
    std::size_t holes_ = 0;
};

}  // namespace depgraph
