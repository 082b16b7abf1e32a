// The printout of a dependency node, used by diagnostics.
//
// Hosts see DependencyNode only as an incomplete type; this operator is what
// they can do with one.
#pragma once

#include <depgraph/Export.h>

#include <iosfwd>

class DependencyNode;

// Writes the node's address, pending and primary flags, parent count and
// updateable object on three or four lines, ending with std::endl. The
// stream's formatting flags are used as they stand.
DEPGRAPH_EXPORT std::ostream& operator<<(std::ostream& out, const DependencyNode& node);
