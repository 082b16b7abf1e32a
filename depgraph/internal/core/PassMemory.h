// PassMemory: the working memory of a manager's passes, kept between them so
// that a pass over many small walks allocates nothing.
//
// Layout:
//   frames, nodes   the stack and the list of a ParentsFirstWalk. A frame
//                   (PassFrame) stands for a node on the path and owns
//                   nodes[begin, end), the next of them to visit at `next`;
//                   the pending status walk sets `parentPending` when one of
//                   them turned out pending, the update pass joins their
//                   statuses in `parents`
//   spread          the stack of the spread of pending status
//   forecast        the ways the last expansion went, for the walks that
//                   follow
//
// The passes never run nested within one manager; each clears what it uses
// when it starts.
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>
#include <depgraph/internal/refresh/VisitForecast.h>
#include <depgraph/internal/store/TypeNodes.h>
#include <depgraph/internal/update/StatusChain.h>

#include <cstddef>
#include <vector>

namespace depgraph {

struct PassFrame {
    NodeId node;                  // kNoNode for the root frame
    std::size_t begin;            // nodes[begin, end): the ones it visits
    std::size_t end;
    std::size_t next;             // the next of them to visit
    bool parentPending;           // the pending status walk's
    StatusChain::Status parents;  // the update pass's
};

struct PassMemory {
    std::vector<PassFrame> frames;
    std::vector<NodeId> nodes;
    std::vector<NodeId> spread;
    VisitForecast forecast;
};

}  // namespace depgraph
