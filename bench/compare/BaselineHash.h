// baseline-hash: the refresh-and-update job done by a minimal hand-written
// host, on the same callbacks the library uses. It is what the library's
// refresh is measured against.
//
// Nodes live in a table (one slot per node, in creation order) and are found
// through one std::unordered_map<std::string, index> per type. A refresh:
//   1. asks every node's object for its parents once, in table order; a
//      parent that is not stored yet is created through its type's object
//      source and appended, so it is asked in turn. Parent indices go to one
//      flat array (offsets per node).
//   2. orders the nodes parents first with Kahn's algorithm; nodes left over
//      lie on a cycle, and the refresh throws std::runtime_error.
//   3. walks that order once. A node is pending when it was reported (or
//      stayed pending from before) or a parent was pending in this walk. A
//      pending node whose parents' combined result carries Error or
//      Suppressed is blocked and stays pending; otherwise its object's
//      update() is called once, and the node stays pending when the answer
//      carries Error or Suppressed. Each node's result is its own answer
//      OR-ed with its parents' combined result; messages are not kept.
// There are no listeners, pruners, change reporters, handlers or log
// records: the least a host must do for the same outcome.
#pragma once

#include "compare/NodeNames.h"

#include <depgraph/depgraph.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class BaselineHash {
public:
    // Objects of nodes of `type` come from `source`. One source per type.
    void registerObjectSource(const std::string& type, IUpdateableObjectSource& source) {
        names_.registerObjectSource(type, source);
    }
    // Finds or creates the node and marks it pending. Throws
    // std::runtime_error for a type without a source or a name the source
    // does not know.
    void notifyModified(const NodeInfo& node);
    // A refresh and one update walk, as described above.
    void refreshAndUpdate();

    std::size_t nodeCount() const { return objects_.size(); }
    // The nodes still pending (held back or failed), in no particular order.
    std::vector<NodeInfo> pending() const;
    // The nodes whose last update answered Error, and the nodes blocked by an
    // error above them in the last walk, in no particular order.
    std::vector<NodeInfo> inError() const;
    std::vector<NodeInfo> blockedByError() const;

private:
    enum Flag : std::uint8_t {
        kPending = 1,        // needs its own update
        kInError = 2,        // the last own update answered Error
        kBlocked = 4,        // held back by an error above it in the last walk
        kPendingInWalk = 8,  // pending in the current walk (its children are too)
    };

    std::uint32_t findOrCreate(const NodeInfo& node);
    void expand();
    void order();
    void walk();
    std::vector<NodeInfo> withFlag(std::uint8_t flag) const;

    NodeNames names_{"baseline-hash"};

    // The node table.
    std::vector<IUpdateable*> objects_;
    std::vector<std::uint8_t> flags_;

    // Rebuilt by every refresh, kept for the next one's capacity.
    std::vector<std::uint32_t> parentBegin_;  // node i's parents: parents_[parentBegin_[i] ..
    std::vector<std::uint32_t> parents_;      //                           parentBegin_[i + 1])
    std::vector<std::uint32_t> childBegin_;   // the same, child lists
    std::vector<std::uint32_t> children_;
    std::vector<std::uint32_t> remaining_;  // Kahn: parents not yet ordered
    std::vector<std::uint32_t> order_;      // parents first
    std::vector<std::int32_t> result_;      // each node's result in the current walk
};

}  // namespace bench
