/*
 * Defines the listener's virtual destructor out of line, as its header only declares it.
 */
#include <depgraph/contracts/INodeListener.h>

INodeListener::~INodeListener() = default;
