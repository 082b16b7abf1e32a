// NodeHot: the part of a node's record that the passes read for every edge.
//
// A pass that meets a parent it has already worked on only needs that
// parent's mark, its flags and, in the update pass, the result it ended
// with. NodePool keeps these 20 bytes per node in arrays of their own, in id
// order beside the records, so that such a visit reads a dense array and
// not the parent's full record: at a hundred thousand nodes and more, the
// records do not stay in the cache, these arrays mostly do.
//
// The flags here are the node's only copy; DependencyNode reads and writes
// them through its entry.
//
// Internal to the library.
#pragma once

#include <depgraph/node/VisitMark.h>

#include <cstdint>

namespace depgraph {

struct NodeHot {
    enum Flag : std::uint16_t {
        kPending = 1 << 0,
        kPrimary = 1 << 1,
        kSuppressed = 1 << 2,
        kSuppressedByDependency = 1 << 3,
        kInError = 1 << 4,
        kBlockedByError = 1 << 5,
        kParentsKnown = 1 << 6,
        kParentsUnresolved = 1 << 7,
        kHasObject = 1 << 8,  // the node has a host object
    };

    // Where the node stands in the expansion, pending and update pass of
    // the moment.
    VisitMark expansionMark;
    VisitMark pendingMark;
    VisitMark updateMark;
    // The result the node returned when it was last worked on in the pass
    // of updateMark; later visits in that pass answer with it.
    std::int32_t passResult = 0;
    std::uint16_t flags = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    void set(Flag flag, bool on) {
        flags = static_cast<std::uint16_t>(on ? (flags | flag) : (flags & ~flag));
    }
};

}  // namespace depgraph
