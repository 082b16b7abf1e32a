// IUpdateableNotFoundErrorHandler: decides whether a node may lack an object.
#pragma once

#include <depgraph/Export.h>

class NodeInfo;

// Decides whether a node may exist without an object. Asked in registration
// order when no source supplies an object for a node.
class DEPGRAPH_EXPORT IUpdateableNotFoundErrorHandler {
public:
    virtual ~IUpdateableNotFoundErrorHandler();
    // True when `node` may exist without an object.
    virtual bool canIgnoreNoUpdateable(const NodeInfo& node) const = 0;
};
