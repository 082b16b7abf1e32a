// NodeInfo: the identity of a node in the dependency graph.
//
// A node is named by a type string and a name string. The manager keys its
// store by these two strings; the primary flag is read when a node is created
// and on creation events, and implementation nodes are ignored by change
// notification and dropped from parent lists.
//
// Two NodeInfos name the same node when their types and names are equal:
// ==, !=, < and std::hash<NodeInfo> look at the type and the name only, never
// at the primary or implementation flag, so NodeInfo("job", "a", true) ==
// NodeInfo("job", "a", false). The order is type first, then name, each
// compared byte by byte as unsigned char, as std::string compares (embedded
// NUL bytes count like any other byte).
//
// This header stands in for the node-model library that hosts already use.
#pragma once

#include <depgraph/contracts/ContractsExport.h>

#include <cstddef>
#include <functional>
#include <iosfwd>
#include <string>
#include <vector>

class NodeInfo;

namespace depgraph {
struct NodeInfoFields;
}  // namespace depgraph

namespace std {
template <>
struct hash<NodeInfo>;
}  // namespace std

// The identity of one node: a (type, name) pair plus two flags. A value type.
class DEPGRAPH_CONTRACTS_EXPORT NodeInfo {
public:
    // Type "", name "", not primary, not an implementation node.
    NodeInfo();
    NodeInfo(const std::string& type, const std::string& name,
             bool primary = true, bool implementation = false);

    std::string type() const;
    std::string name() const;
    bool isPrimary() const;
    bool isImplementation() const;

private:
    friend DEPGRAPH_CONTRACTS_EXPORT std::ostream& operator<<(std::ostream&, const NodeInfo&);
    friend DEPGRAPH_CONTRACTS_EXPORT bool operator==(const NodeInfo&, const NodeInfo&);
    friend DEPGRAPH_CONTRACTS_EXPORT bool operator<(const NodeInfo&, const NodeInfo&);
    friend struct std::hash<NodeInfo>;
    friend struct depgraph::NodeInfoFields;

    std::string type_;
    std::string name_;
    bool primary_;
    bool implementation_;
};

// True for nodes that only exist inside another node's implementation; such
// nodes never enter the graph. Returns node.isImplementation().
DEPGRAPH_CONTRACTS_EXPORT bool isImplementationNode(const NodeInfo& node);

// Writes "type/name", for example "job/build".
DEPGRAPH_CONTRACTS_EXPORT std::ostream& operator<<(std::ostream& out, const NodeInfo& node);

// Writes "[a/x, b/y]"; an empty vector gives "[]".
DEPGRAPH_CONTRACTS_EXPORT std::ostream& operator<<(std::ostream& out,
                                                   const std::vector<NodeInfo>& nodes);

// Same type and same name; the flags are not compared.
DEPGRAPH_CONTRACTS_EXPORT bool operator==(const NodeInfo& left, const NodeInfo& right);
DEPGRAPH_CONTRACTS_EXPORT bool operator!=(const NodeInfo& left, const NodeInfo& right);
// Type first, then name, byte-wise; the flags are not compared.
DEPGRAPH_CONTRACTS_EXPORT bool operator<(const NodeInfo& left, const NodeInfo& right);

// Hashes the type and the name, so that nodes equal under == hash alike
// whatever their flags.
namespace std {
template <>
struct hash<NodeInfo> {
    DEPGRAPH_CONTRACTS_EXPORT std::size_t operator()(const NodeInfo& node) const noexcept;
};
}  // namespace std
