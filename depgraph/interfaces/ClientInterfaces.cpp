// The out-of-line destructors anchor each interface's vtable in the library.
#include <depgraph/interfaces/IChangeReporter.h>
#include <depgraph/interfaces/IDependencyEventLogger.h>
#include <depgraph/interfaces/IPruneUnreferencedNodes.h>
#include <depgraph/interfaces/IUpdateListener.h>
#include <depgraph/interfaces/IUpdateableNotFoundErrorHandler.h>
#include <depgraph/interfaces/IUpdateableObjectSource.h>

// Each destructor is the one virtual function of its interface that is not pure, so the Itanium
// C++ ABI takes it as the key function and emits the vtable and type information here; defaulting
// it inside the class would undo that.
IUpdateableObjectSource::~IUpdateableObjectSource() = default;
IChangeReporter::~IChangeReporter() = default;
IUpdateListener::~IUpdateListener() = default;
IPruneUnreferencedNodes::~IPruneUnreferencedNodes() = default;
IUpdateableNotFoundErrorHandler::~IUpdateableNotFoundErrorHandler() = default;
IDependencyEventLogger::~IDependencyEventLogger() = default;
