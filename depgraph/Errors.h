// Errors.h: the exceptions that say what went wrong.
//
// Each derives from std::runtime_error and carries the same what() text the
// plain std::runtime_error always carried, so a host that catches
// std::runtime_error or compares texts sees no change; a host that catches
// these classes reads the case from them instead of parsing the text.
//
// Copying one never throws: the data sit behind a shared, immutable block.
#pragma once

#include <depgraph/Export.h>
#include <depgraph/contracts/NodeInfo.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace depgraph {

// No object source had an object for a node, and no not-found handler
// accepted that. what(): "No such updateable object <name> of type <type>".
// Thrown by every lookup that creates a node: a refresh growing the graph
// (then requestedBy() names the child whose parent list named the node),
// notify(ModifyNode or CreateNode), and
// refreshDependenciesAndUpdateNodes(nodes) for a node not stored yet.
class DEPGRAPH_EXPORT NodeNotFoundError : public std::runtime_error {
public:
    NodeNotFoundError(const NodeInfo& node, std::optional<NodeInfo> requestedBy,
                      bool typeHasSource);
    ~NodeNotFoundError() override;

    // The node looked up.
    const NodeInfo& node() const noexcept;
    // The child whose parent list named the node, when it was looked up as a
    // parent; nullopt for a lookup the host asked for.
    const std::optional<NodeInfo>& requestedBy() const noexcept;
    // Whether an object source was registered for the node's type when the
    // lookup failed: false points at a missing registration or a mistyped
    // type, true at an object the sources do not have.
    bool typeHasSource() const noexcept;

private:
    struct Data;
    std::shared_ptr<const Data> data_;
};

// refreshDependenciesAndUpdateNodes(type) for a type the manager does not
// know. what(): "Invalid dependency node type: <type>".
class DEPGRAPH_EXPORT UnknownTypeError : public std::runtime_error {
public:
    explicit UnknownTypeError(const std::string& type);
    ~UnknownTypeError() override;

    const std::string& type() const noexcept;

private:
    std::shared_ptr<const std::string> type_;
};

// The graph has a cycle: from DependencyValidater::validate() and from a
// refresh. what() is "Dag has cycles", a line feed, "The following nodes
// form a dependency cycle:", a line feed and one line per listed node; a
// refresh then adds "Cyclic error found while adding parents: " with the
// parents and the child whose list closed the cycle.
//
// The listing is the search path that met the cycle: the cycle and the
// nodes that led the search into it (its lead-in), in the order the graph's
// vertices were numbered. cycle() is the cycle alone, in order.
class DEPGRAPH_EXPORT CycleError : public std::runtime_error {
public:
    CycleError(const std::string& message, std::vector<NodeInfo> cycle,
               std::vector<NodeInfo> listed);
    ~CycleError() override;

    // One cycle the search met, in order: each node names the next one as a
    // parent and the last names the first; no node twice. A node that names
    // itself is a cycle of one.
    const std::vector<NodeInfo>& cycle() const noexcept;
    // The nodes the message lists (the search path: the cycle and its
    // lead-in), in the message's order.
    const std::vector<NodeInfo>& listed() const noexcept;

private:
    struct Data;
    std::shared_ptr<const Data> data_;
};

}  // namespace depgraph
