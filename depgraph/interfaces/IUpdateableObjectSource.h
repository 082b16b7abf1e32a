// IUpdateableObjectSource: supplies the host objects behind nodes.
#pragma once

#include <depgraph/Export.h>

class IUpdateable;
class NodeInfo;

// Supplies the host objects behind the nodes of a type. Registered per node
// type. Sources of one type are asked in registration order until one
// answers with an object.
class DEPGRAPH_EXPORT IUpdateableObjectSource {
public:
    virtual ~IUpdateableObjectSource();
    // The object behind `node`, or null when this source has none for it. The
    // library keeps the pointer for the node's life and never deletes it.
    virtual IUpdateable* getUpdateable(const NodeInfo& node) = 0;
};
