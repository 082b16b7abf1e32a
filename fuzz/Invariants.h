// The invariants the fuzz target checks on every manager after every
// operation, and the independent cycle check a probe compares against.
#pragma once

#include <depgraph/depgraph.h>

#include "ScriptedClients.h"

#include <string>
#include <utility>
#include <vector>

namespace fuzzhost {

// Byte-wise order of (type, name), written out so that it does not rely on
// the library's or the standard library's comparisons.
int compareBytes(const std::string& left, const std::string& right);
bool lessByTypeThenName(const NodeInfo& left, const NodeInfo& right);
bool sameNode(const NodeInfo& left, const NodeInfo& right);
bool containsNode(const std::vector<NodeInfo>& nodes, const NodeInfo& node);

// writeDot: a "digraph depgraph" whose every line is a whole statement
// (quoted strings end on their line, no control byte but the line ends, valid
// UTF-8), one node statement per stored node in allNodes order, each in the
// first state that the flag queries give it, edges between those nodes only.
// No client is called. Costly with long names, so it runs for the queries
// operation, the query action and after probes, not after every operation,
// and stops for the rest of an input once that input's drawings reached
// 4 MiB.
void checkDot(const DependencyManager& manager);
// Resets the drawing budget of checkDot; called at the start of each input.
void startInput();

// Every query of `manager`: allNodes, the four flag queries and getPending in
// strict type-then-name order (so without repeats), the flag queries and
// getPending subsets of allNodes, the nodes in error, blocked by error and
// suppressed by dependency all pending (only an own update that succeeds
// ends pending, and it clears those flags), nodesOfType equal to allNodes
// filtered by type, and no client called by any of them. With `unreferenced`, also unreferencedNodesOfType
// equal to unreferencedNodes filtered by type (left out after every
// operation: each call appends a dump record, and opening the dump file
// cost a third of the fuzzer's time). With `idle`, also that the manager is
// not stuck in pruning: an unknown event (3) is refused only while pruners
// run.
void checkQueries(DependencyManager& manager, bool idle, bool unreferenced);

// The answers to why a node waits, for the stored nodes (up to a bound per
// call, since each getBlockingCauses walks up the blocked ancestors) and
// for `extra` nodes, stored or not: getLastUpdateStatus is nullopt for a
// node not stored; for a stored node, it carries Error exactly when the node
// is in error, and a node whose last own update failed (Suppressed or Error)
// is pending. getBlockingCauses is empty for a node not stored and for one
// neither blocked by error nor suppressed by dependency, and otherwise lists
// stored nodes in strict type-then-name order, each in error (when the node
// is blocked) or suppressed (when it is held back). No client is called.
void checkWhyQueries(const DependencyManager& manager, const std::vector<NodeInfo>& extra);

// nodesOfType(type) and unreferencedNodesOfType(type) equal allNodes and
// unreferencedNodes filtered by that type.
void checkTypeQueries(const DependencyManager& manager, const std::string& type);

// Every element of `part` is in `all`; both in type-then-name order.
void requireSubset(const std::vector<NodeInfo>& part, const std::vector<NodeInfo>& all,
                   const char* what);

// No nodes, and so nothing in any flag query: a moved-from manager.
void requireEmpty(const DependencyManager& manager, const char* what);

// The same nodes, and the same nodes in error, blocked, suppressed,
// suppressed by dependency and pending (copies share their nodes), and the
// same refresh modes (copies keep them).
void requireSameNodes(const DependencyManager& left, const DependencyManager& right,
                      const char* what);

// After a fault-free refresh that succeeded, with `fetched` the parent lists
// it fetched: every node fetched and every parent named is stored, and
// unreferencedNodes() lists stored nodes only (or default NodeInfos), none
// of them named by a list fetched. With
// `everyNodeAsked` (a full refresh, or an incremental one after every stored
// node was reported), the lists are the whole graph, so also every stored
// node no list names is among unreferencedNodes(); an incremental refresh
// keeps the recorded lists of the nodes it did not ask, which may name more.
void checkExpandedGraph(const DependencyManager& manager,
                        const std::vector<std::pair<Identity, std::vector<NodeInfo>>>& fetched,
                        bool everyNodeAsked);

// Whether the parent lists fetched, as edges from each child to its
// non-implementation parents, contain a cycle. Iterative.
bool hasCycle(const std::vector<std::pair<Identity, std::vector<NodeInfo>>>& fetched);

}  // namespace fuzzhost
