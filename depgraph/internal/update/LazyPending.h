// LazyPending: the pending status below one changed node, left unmarked
// while the update pass of an incremental refresh with the change cutoff
// cannot tell the difference.
//
// Invariant while `phase` is Lazy: the stored descendants of `origin` are
// pending exactly as after a spread of pending status (the refresh left
// them unmarked), `origin` is the one pending node of the store, and the
// walk over the pending nodes has taken nothing but `origin`. The walk that
// a spread would have run takes first the least descendant in the store's
// order and reaches `origin` from it through the first pending parent of
// each node on the way, without finishing any node before `origin`; so up
// to the end of `origin`'s own update the only difference the host could see
// is the pending flags, and none once `origin` answered 0 (every descendant
// is then cut off without being asked).
//
// Settling marks the descendants pending, puts them in the walk's order and
// records the way from the first of them to `origin` (`first`, and for each
// node on it how many of its parents the walk had visited before it went
// on), so that the pass carries on exactly as that walk would.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/node/UpdateStatus.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace depgraph {

struct LazyPending {
    enum class Phase : std::uint8_t {
        Off,      // pending status is marked on every node
        Lazy,     // the invariant above holds
        Settled,  // marked since; the walk from `first` is still to resume
        Frontier, // `origin` answered Updated: the pass goes on over the
                  // frontier below it (CutoffFrontier.h)
    };
    Phase phase = Phase::Off;
    // The refresh running goes on to a pass over every node.
    bool passOverAll = false;
    NodeId origin = kNoNode;
    // Set when settled: the way from the node the walk took first (way[0])
    // to `origin`, one entry per node before it: how many of its parents the
    // walk visited before it went on, and the list it fetched then
    // (parents[begin, begin + count)). Kept between passes, cleared.
    struct Way {
        NodeId node;
        std::uint32_t visited;
        std::size_t begin;
        std::size_t count;
    };
    NodeId first = kNoNode;
    std::vector<Way> way;
    std::vector<NodeId> parents;
    // The origin's answer, which the resumed walk takes where the marked walk
    // would have updated it; once.
    UpdateStatus originAnswer;
    bool originJoined = false;

    // The entry of `id` when it stands `depth` frames deep on the resumed
    // walk, the first node's frame being 0; null when it is not on the way.
    const Way* at(std::size_t depth, NodeId id) const {
        return depth < way.size() && way[depth].node == id ? &way[depth] : nullptr;
    }

    bool lazy() const { return phase == Phase::Lazy; }
};

}  // namespace depgraph
