// IDependencyEventLogger: hears about node creation and removal.
#pragma once

#include <depgraph/Export.h>

#include <string>

// Hears about node creation and removal. Told "CREATE" when a node is
// created and stored, "DELETE" when one is removed, each with the node's type
// and name.
class DEPGRAPH_EXPORT IDependencyEventLogger {
public:
    virtual void logEvent(const std::string& event, const std::string& type,
                          const std::string& name) = 0;
    virtual ~IDependencyEventLogger();
};
