// WorkingLists: the incremental expansion's working lists, and the rule for
// how much memory working lists keep between refreshes.
//
// Layout of ExpansionLists (each cleared by the expansion when it starts):
//   ask         the nodes the refresh asks, in store order, each once
//   stack       the depth-first stack of nodes to ask
//   parents     the parents of the node being asked
//   previous    its list as recorded before
//   cycleRoots  the nodes whose list changed: the cycle search starts there
//   frames      the cycle search's path, with each frame's next child
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/DependencyNode.h>

#include <cstddef>
#include <vector>

namespace depgraph {

// Working lists keep their memory between refreshes up to this many entries;
// a larger one (the first refresh's) is given back.
constexpr std::size_t kKeptCapacity = 1024;

template <typename T>
void releaseLarge(std::vector<T>& list) {
    if (list.capacity() > kKeptCapacity) {
        std::vector<T>().swap(list);
    }
}

// The incremental expansion's lists, kept between refreshes while small so
// that a refresh of a few nodes allocates none of them.
struct ExpansionLists {
    struct SearchFrame {
        NodeId node;
        std::size_t next;
    };
    std::vector<NodeId> ask, stack, parents, previous, cycleRoots;
    std::vector<SearchFrame> frames;
};

}  // namespace depgraph
