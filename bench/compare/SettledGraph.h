// A graph, its host, and library managers that hold it up to date: the
// ground the change cases (I1, C1) stand on. It settles a manager (reports
// the nodes, one full refresh and update, checked), times a run of changes
// to one node (each: the node reported modified, then a refresh and update),
// and checks a run against the host's counters: which objects were asked
// for their parents, which were updated, how often, and parents first.
#pragma once

#include <depgraph/depgraph.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGraph.h"
#include "compare/CompareHost.h"

namespace bench {

class SettledGraph {
public:
    explicit SettledGraph(BenchGraph graph);
    SettledGraph(const SettledGraph&) = delete;
    SettledGraph& operator=(const SettledGraph&) = delete;

    const BenchGraph& graph() const { return graph_; }
    CompareHost& host() { return *host_; }
    std::size_t nodeCount() const { return graph_.nodeCount(); }

    // A manager with the host as the source of its type, brought up to date
    // in full mode: every node reported in the host's table order (or only
    // the graph's last node, the rest then created on the way), refreshed
    // and updated once. On a failed check (or an exception) returns null and
    // says what was wrong in `failure`.
    std::unique_ptr<DependencyManager> settle(bool reportAll, std::string& failure);

    // Zeroes the host's counters, then times `count` changes of node `t`:
    // each reports it modified (ModifyNode) and refreshes and updates.
    // Returns the seconds per change.
    double timeChanges(DependencyManager& manager, std::size_t t, std::size_t count);

    // Checks the host's counters after `count` changes: each node t asked
    // for its parents `count` times when asked[t] is set and never
    // otherwise, updated `count` times when updated[t] is set and never
    // otherwise, and in the last change after each of its updated parents.
    // `mode` names the run in the message. Empty when all holds.
    std::string checkChanges(std::size_t count, const std::vector<std::uint8_t>& asked,
                             const std::vector<std::uint8_t>& updated, const char* mode) const;

    // Checks what the manager says of itself once every change is done:
    // every node stored, none pending, none in error or blocked by error.
    std::string checkUpToDate(const DependencyManager& manager) const;

    // "node n123 (graph index 45)".
    std::string nodeLabel(std::size_t t) const;

    // Node t and every node that descends from it, by graph index.
    std::vector<std::uint8_t> withDescendants(std::size_t t) const;

private:
    BenchGraph graph_;
    std::unique_ptr<CompareHost> host_;
};

// Writes and reads a buffer twice the size of the last-level cache (at
// least 64 MiB), so that a run timed after it finds none of its own data in
// the caches, as after a host's other work.
void evictCaches();

// How many changes back to back make a timed sample of at least
// `minSeconds` when one change takes `each` seconds: at least 1, at most
// 100000.
std::size_t changesPerSample(double each, double minSeconds);

}  // namespace bench
