// IUpdateListener: hears about updates and deletions of the nodes of a type.
#pragma once

#include <depgraph/Export.h>

class IUpdateable;
struct UpdateStatus;

// Hears about updates and deletions of the nodes of a type. Registered per
// node type; the listeners of a node are called in address order.
class DEPGRAPH_EXPORT IUpdateListener {
public:
    // The node's object was updated with a change. The answer is merged into
    // the node's status, so an Error answer leaves the node in error.
    virtual UpdateStatus nodeUpdated(IUpdateable* object) = 0;
    // The node is about to be removed; `object` is null for a node that has
    // no object.
    virtual void nodeDeleted(IUpdateable* object) = 0;
    virtual ~IUpdateListener();
};
