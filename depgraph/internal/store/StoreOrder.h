// StoreOrder: node ids in the order of a manager's store, by type, then
// name, byte-wise, as the walks over the store and the queries see them.
//
// Reads the node records, so the ids must stay live while it is used (an
// operation keeps the records it retires until it ends).
//
// Internal to the library.
#pragma once

#include <depgraph/internal/graph/NodeGraph.h>

namespace depgraph {

struct StoreOrder {
    const NodeGraph* graph;

    // Negative, zero or positive as `a` comes before, with or after `b`.
    int compare(NodeId a, NodeId b) const {
        const DependencyNode& x = (*graph)[a];
        const DependencyNode& y = (*graph)[b];
        if (x.type() != y.type()) {
            return graph->typeName(x.type()).compare(graph->typeName(y.type()));
        }
        return x.name().compare(y.name());
    }
    bool operator()(NodeId a, NodeId b) const { return compare(a, b) < 0; }
};

}  // namespace depgraph
