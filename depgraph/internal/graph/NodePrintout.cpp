/*
 * Streams a node as a few lines of text, ending with whatever its host object prints about itself.
 */
#include <depgraph/internal/graph/DependencyNode.h>

#include <depgraph/contracts/IUpdateable.h>

#include <cstdint>
#include <ostream>

std::ostream& operator<<(std::ostream& out, const DependencyNode& node) {
    out << "DependencyNode " << "this address " << static_cast<const void*>(&node)
        << " pending flag " << node.isPending() << " primary flag " << node.isPrimary()
        << "\nparent list sizes " << static_cast<std::uint64_t>(node.parentCount_)
        << "\nupdateable address " << static_cast<const void*>(node.object_);
    // Without an object only the null address above is printed, since the next line dereferences
    // the pointer.
    if (node.object_ != nullptr) {
        out << "\nupdateable info " << *node.object_;
    }
    // Ends the line and flushes, so every node printed costs a flush of the stream.
    return out << std::endl;
}
