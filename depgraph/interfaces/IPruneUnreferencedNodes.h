// IPruneUnreferencedNodes: removes nodes that nothing depends on.
#pragma once

#include <depgraph/Export.h>

// Removes nodes that nothing depends on. Called once per pruning pass, by
// type then registration order. While it runs, the manager accepts only
// DeleteNode events.
class DEPGRAPH_EXPORT IPruneUnreferencedNodes {
public:
    virtual ~IPruneUnreferencedNodes();
    // Removes nodes through the manager's notify(DeleteNode, ...) and returns
    // true when it removed at least one.
    virtual bool prune() = 0;
};
