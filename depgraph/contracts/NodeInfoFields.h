// NodeInfoFields: the library's reading of a NodeInfo in place.
//
// NodeInfo's accessors return copies of its strings. The library reads the
// type and name of every parent of every node on every expansion, and only
// compares, hashes or copies them into a record; so it reads them where they
// lie. What it reads is what the accessors would return.
//
// Internal to the library (no public header includes it).
#pragma once

#include <depgraph/contracts/NodeInfo.h>

#include <string>

namespace depgraph {

struct NodeInfoFields {
    static const std::string& type(const NodeInfo& info) { return info.type_; }
    static const std::string& name(const NodeInfo& info) { return info.name_; }
    static bool isPrimary(const NodeInfo& info) { return info.primary_; }
    // isImplementationNode(info), without the call.
    static bool isImplementation(const NodeInfo& info) { return info.implementation_; }
};

}  // namespace depgraph
