// IChangeReporter: tells the manager what changed since the last refresh.
#pragma once

#include <depgraph/Export.h>

// Tells the manager what changed since the last refresh. Called once per
// refresh, in registration order. A reporter answers by calling the
// manager's notify() from inside reportChanges().
class DEPGRAPH_EXPORT IChangeReporter {
public:
    virtual ~IChangeReporter();
    virtual void reportChanges() const = 0;
};
