// hand-written incremental: the incremental refresh-and-update job done by a
// minimal hand-written host, on the same callbacks the library uses. It is
// what the library's incremental refresh and change cutoff are measured
// against, as baseline-hash is for the full refresh.
//
// Each node keeps its parent list and its child list (indices into one node
// table in creation order), a rank (every parent's rank is below its
// children's) and a flags byte; names are found through one
// std::unordered_map<std::string, index> per type. A refresh:
//   1. asks only the reported and the new nodes for their parents; a parent
//      not stored yet is created through its type's object source and asked
//      in turn. A list that differs from the one kept is re-linked (the node
//      leaves its old parents' child lists and joins the new ones'), and the
//      ranks below it are raised where the new edges need it, by a search
//      from the node that finds a cycle as a child already on its path (the
//      refresh then throws std::runtime_error and the contender is not to be
//      used again). When more than an eighth of the nodes were re-linked
//      (the first refresh), all ranks are recomputed with Kahn's algorithm
//      instead;
//   2. updates through a heap in rank order, seeded with the pending nodes
//      (reported, new, or still pending from before). A node taken from the
//      heap whose parents' combined result in this walk carries Error or
//      Suppressed is blocked and stays pending; otherwise its object's
//      update() is called once, and it stays pending when the answer
//      carries Error or Suppressed. Without the cutoff every node taken
//      pushes its children; with it, only a node that answered Updated (or
//      passes on Error or Suppressed) does, so a node that answered 0 costs
//      nothing below it.
// There are no listeners, pruners, change reporters, handlers or log
// records, and messages are not kept: the least a host must do for the same
// outcome.
#pragma once

#include "compare/NodeNames.h"

#include <depgraph/depgraph.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace bench {

class HandIncremental {
public:
    explicit HandIncremental(bool cutoff) : cutoff_(cutoff) {}

    // Objects of nodes of `type` come from `source`. One source per type.
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source) {
        names_.registerObjectSource(type, source);
    }
    // Finds or creates the node; it is asked for its parents at the next
    // refresh and is pending. Throws std::runtime_error for a type without a
    // source or a name the source does not know.
    void notifyModified(const NodeInfo& node);
    // The refresh and the update walk, as described above.
    void refreshAndUpdate();

    std::size_t nodeCount() const { return objects_.size(); }
    // In no particular order: the nodes still pending, those whose last
    // update answered Error, and those blocked by an error above them in the
    // walk that last reached them.
    std::vector<NodeInfo> pending() const;
    std::vector<NodeInfo> inError() const;
    std::vector<NodeInfo> blockedByError() const;

private:
    enum Flag : std::uint8_t {
        kPending = 1,   // needs its own update; listed in pending_
        kInError = 2,   // the last own update answered Error
        kBlocked = 4,   // held back by an error above it
        kToAsk = 8,     // listed in toAsk_
        kNew = 16,      // never asked for its parents
        kOnPath = 32,   // on the rank search's path
    };

    std::uint32_t findOrCreate(const NodeInfo& node);
    void ask(std::uint32_t node);
    void expand();
    void relink(std::uint32_t node);
    void fixRanks();
    void raiseBelow(std::uint32_t node);
    void rerankAll();
    void walk();
    void push(std::uint32_t node);
    std::vector<NodeInfo> withFlag(std::uint8_t flag) const;

    bool cutoff_;
    NodeNames names_{"hand-written incremental"};

    // The node table.
    std::vector<IUpdateable*> objects_;
    std::vector<std::vector<std::uint32_t>> parents_;
    std::vector<std::vector<std::uint32_t>> children_;
    std::vector<std::uint32_t> rank_;
    std::vector<std::uint8_t> flags_;
    std::vector<std::uint32_t> walkStamp_;  // == walk_: reached in the current walk
    std::vector<std::int32_t> result_;      // valid where walkStamp_ == walk_

    std::vector<std::uint32_t> toAsk_;    // reported and new nodes, for the next refresh
    std::vector<std::uint32_t> pending_;  // the nodes flagged kPending
    std::uint32_t walk_ = 0;

    // Working space, kept for the next refresh's capacity.
    std::vector<std::uint32_t> fetched_;   // one node's parents as just asked
    std::vector<std::uint32_t> relinked_;  // nodes whose list changed in this refresh
    std::vector<std::uint64_t> heap_;      // rank << 32 | node, smallest first
    std::vector<std::pair<std::uint32_t, std::uint32_t>> path_;  // rank search: node, next child
};

}  // namespace bench
