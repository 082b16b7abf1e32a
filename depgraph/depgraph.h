// depgraph: a dependency graph of host objects, updated parents first.
//
// Include this header for everything a host needs: the node model, the
// update status, the client callback interfaces, the manager, the validater,
// the exceptions they throw and the version macros.
#pragma once

#include <depgraph/Errors.h>
#include <depgraph/Version.h>
#include <depgraph/contracts/INodeListener.h>
#include <depgraph/contracts/IUpdateable.h>
#include <depgraph/contracts/Logger.h>
#include <depgraph/contracts/NodeInfo.h>
#include <depgraph/interfaces/IChangeReporter.h>
#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/interfaces/IPruneUnreferencedNodes.h>
#include <depgraph/interfaces/IUpdateListener.h>
#include <depgraph/interfaces/IUpdateableNotFoundErrorHandler.h>
#include <depgraph/interfaces/IUpdateableObjectSource.h>
#include <depgraph/manager/DependencyManager.h>
#include <depgraph/node/DependencyNodePrintout.h>
#include <depgraph/node/UpdateStatus.h>
#include <depgraph/validater/DependencyValidater.h>
