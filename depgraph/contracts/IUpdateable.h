// IUpdateable: the host's object behind a node.
//
// The library never owns or deletes an IUpdateable. It asks the object for
// its parents once per graph expansion and tells it to update when the node
// is pending and its parents are up to date.
//
// This header stands in for the node-model library that hosts already use.
#pragma once

#include <depgraph/contracts/ContractsExport.h>

#include <iosfwd>
#include <vector>

class NodeInfo;
struct UpdateStatus;

// Implemented by the host: one object per node.
class DEPGRAPH_CONTRACTS_EXPORT IUpdateable {
public:
    virtual ~IUpdateable();
    // Brings the object up to date; the result flags say what happened.
    virtual UpdateStatus update() = 0;
    // The nodes this object depends on, in the order they should be updated.
    virtual std::vector<NodeInfo> getParentInfos() = 0;
};

// Writes "IUpdateable@" and the object's address: the library cannot know
// more about a host object, and diagnostics only need to tell objects apart.
DEPGRAPH_CONTRACTS_EXPORT std::ostream& operator<<(std::ostream& out, const IUpdateable& object);
