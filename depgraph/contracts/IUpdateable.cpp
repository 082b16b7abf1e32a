/*
 * Defines the destructor and prints an object by address alone, calling none of its methods.
 */
#include <depgraph/contracts/IUpdateable.h>

#include <ostream>

IUpdateable::~IUpdateable() = default;

std::ostream& operator<<(std::ostream& out, const IUpdateable& object) {
    return out << "IUpdateable@" << static_cast<const void*>(&object);
}
