// The comparison's scenarios, what each must do, and one measured run of a
// contender through one of them.
//
// A scenario fixes a graph, what the host reports, which objects fail and
// which refresh is timed. Its expected outcome is worked out from the graph
// alone (one sweep in the graph's topological index order), and every run of
// either contender is checked against it: through the host's own counters
// (each node asked for its parents once per refresh, each pending node
// updated once and after its parents, failing roots tried, nothing below them
// updated) and through the contender's own answers (how many nodes it holds,
// which are in error, which are blocked by error).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "BenchGraph.h"
#include "compare/CompareHost.h"
#include "compare/Contender.h"

namespace bench {

enum class GraphShape {
    RandomDag,  // `size` nodes, 3 parents each (node 0 is the only root)
    Chain,      // `size` nodes, each depending on the one before
    Lattice,    // `size` levels of 3, each node depending on the 3 above
};

// Which refresh is timed.
enum class Phase {
    FullRefresh,    // the first refresh: every node new and pending
    SecondRefresh,  // a refresh after a full one, nothing reported in between
    OneModified,    // after a full refresh, one leaf-side node reported, then a refresh
};

struct Scenario {
    std::string id;     // "S1"
    std::string title;  // what the table says
    GraphShape shape;
    std::size_t size;     // nodes; levels for the lattice
    Phase phase;
    bool reportLastOnly;  // report only the graph's last node; the rest are created on the way
    bool failingRoots;    // the graph's first level answers Error
    bool measureDestroy;  // also report the contenders' destruction time
};

// The graph of a scenario: the random DAG with 3 parents per node, the
// chain, or the lattice 3 wide (`size` is its depth).
BenchGraph buildScenarioGraph(GraphShape shape, std::size_t size);

// The first node at or after 99 % of the graph order that has a child (the
// last node when none has): near the leaves, so that an update of it and its
// descendants touches few nodes, yet not a leaf itself.
std::size_t leafSideNode(const BenchGraph& graph);

// The outcome of one refresh, per node by graph index.
struct Expected {
    std::vector<std::uint8_t> updated;  // its object's update() is called
    std::vector<std::uint8_t> inError;  // in error after the refresh
    std::vector<std::uint8_t> blocked;  // blocked by error after the refresh
    std::vector<std::uint8_t> pending;  // still pending after the refresh
    std::size_t updates = 0;
};

// A scenario with its graph and host built.
class ScenarioCase {
public:
    explicit ScenarioCase(const Scenario& scenario);

    const Scenario& scenario() const { return scenario_; }
    const BenchGraph& graph() const { return graph_; }
    CompareHost& host() { return *host_; }

    // The last node in graph order whose descendants are few: the node the
    // OneModified phase reports.
    std::size_t modifiedNode() const { return modified_; }
    // Nodes the timed refresh must update.
    std::size_t expectedUpdates() const { return timed_.updates; }

    // What one run measured; times per contender, in seconds.
    struct Sample {
        double refreshSeconds = 0;
        double destroySeconds = 0;
        std::size_t peakBytes = 0;  // the highest the run's allocations reached
    };

    // Builds `batch` contenders of `kind` and brings them to the timed phase
    // (untimed), times the phase over all of them, reads the peak memory,
    // checks the outcome, then times their destruction. Returns the empty
    // string when every check passed, else what was wrong (the sample is then
    // not to be used). Exceptions from a contender become a failure too.
    std::string run(ContenderKind kind, std::size_t batch, Sample& sample);

private:
    std::string check(const Expected& expected, std::size_t batch) const;
    std::string checkAnswers(const Contender& contender, const Expected& expected) const;
    std::string nodeLabel(std::size_t t) const;

    Scenario scenario_;
    BenchGraph graph_;
    std::unique_ptr<CompareHost> host_;
    std::vector<std::size_t> reported_;  // before the first refresh
    std::size_t modified_ = 0;
    Expected first_;  // the first refresh
    Expected timed_;  // the timed refresh (the first one for FullRefresh)
};

// The scenarios of one run, in table order. `large` adds the 10^6 cases of
// S1, S4 and S6 and the destruction measure; `smoke` replaces every size by a
// small one (for a quick check that everything still does the right work).
std::vector<Scenario> scenarios(bool large, bool smoke);

}  // namespace bench
