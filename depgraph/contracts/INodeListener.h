// INodeListener: the receiver of node change reports.
//
// Change reporters and pruners describe what happened to a node by calling
// notify() with one of the events below. DependencyManager derives from it.
//
// This header stands in for the node-model library that hosts already use.
#pragma once

#include <depgraph/contracts/ContractsExport.h>

class NodeInfo;

// Base class of everything that accepts node change reports.
class DEPGRAPH_CONTRACTS_EXPORT INodeListener {
public:
    enum Event { ModifyNode = 0, CreateNode = 1, DeleteNode = 2 };

    INodeListener() = default;
    INodeListener(const INodeListener&) = default;
    INodeListener& operator=(const INodeListener&) = default;
    virtual ~INodeListener();

    virtual void notify(Event event, const NodeInfo& node) = 0;
};
