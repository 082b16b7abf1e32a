// settlePending: brings a lazy pending status up to date before anything
// reads pending status or changes the nodes (LazyPendingPass).
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>
#include <depgraph/internal/update/LazyPendingPass.h>

namespace depgraph {

// Marks what a lazy pass over `graph` left unmarked, and puts its walk where
// the marked walk would stand; does nothing unless a lazy pass runs. Every
// reader of pending status and every change of the nodes during the pass
// calls it first.
inline void settlePending(const NodeGraph& graph) {
    // The lazy pass may be another manager's that shares the nodes.
    if (LazyPendingPass* owner = graph.lazyPendingOwner) {
        owner->settleLazyPending();
    }
}

}  // namespace depgraph
