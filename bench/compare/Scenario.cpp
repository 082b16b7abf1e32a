// The comparison's scenarios: graphs, expected outcomes, and one checked run.
#include "compare/Scenario.h"

#include <chrono>
#include <exception>
#include <utility>

#include "AllocationCounter.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kLatticeWidth = 3;
constexpr std::size_t kRandomParents = 3;

// Takes steady-clock points, so an adjustment of the system time during a run cannot distort the
// result.
double secondsBetween(Clock::time_point start, Clock::time_point stop) {
    return std::chrono::duration<double>(stop - start).count();
}

// The outcome of one refresh of `graph`, from each node's state before it
// and the objects that fail. Graph indices are a topological order, so one
// forward sweep sees every parent before its children.
Expected expectRefresh(const BenchGraph& graph, const std::vector<std::uint8_t>& pendingBefore,
                       const Expected* before, const std::vector<std::uint8_t>& failing) {
    const std::size_t n = graph.nodeCount();
    Expected expected;
    expected.updated.assign(n, 0);
    expected.inError.assign(n, 0);
    expected.blocked.assign(n, 0);
    expected.pending.assign(n, 0);
    // Kept apart from expected.pending: a parent updated with success is no longer pending
    // afterwards, yet its children must still see that it was pending in this walk.
    std::vector<std::uint8_t> pendingInWalk(n, 0);
    std::vector<std::uint8_t> carriesError(n, 0);  // the node's result in this walk has Error
    for (std::size_t t = 0; t < n; ++t) {
        bool pending = pendingBefore[t] != 0;
        bool held = false;
        // The parents of t are parents[offsets[t]] up to, not including, parents[offsets[t + 1]];
        // equal offsets mean a root. The bound reads one entry past t, so offsets needs n + 1
        // entries.
        for (std::size_t at = graph.offsets[t]; at < graph.offsets[t + 1]; ++at) {
            const std::uint32_t parent = graph.parents[at];
            pending = pending || pendingInWalk[parent] != 0;
            held = held || carriesError[parent] != 0;
        }
        pendingInWalk[t] = pending;
        // A node outside the walk keeps the state it had. With no earlier outcome (`before` is
        // null) the zeros from assign() stand.
        if (!pending) {
            if (before != nullptr) {
                expected.inError[t] = before->inError[t];
                expected.blocked[t] = before->blocked[t];
            }
            continue;
        }
        expected.pending[t] = 1;
        // Blocking wins over the node's own failing flag: its update() is not called, so it stays
        // pending and keeps its old error state. It also passes the error on: in a chain 0, 1, 2
        // where 0 fails, 1 is blocked by 0 and 2 by 1.
        if (held) {
            expected.blocked[t] = 1;
            expected.inError[t] = before != nullptr ? before->inError[t] : 0;
            carriesError[t] = 1;
            continue;
        }
        // A failing node counts as updated, because its update() is called. It then stays pending,
        // which makes the next refresh try it again.
        expected.updated[t] = 1;
        ++expected.updates;
        expected.inError[t] = failing[t];
        expected.pending[t] = failing[t];
        carriesError[t] = failing[t];
    }
    return expected;
}

}  // namespace

BenchGraph buildScenarioGraph(GraphShape shape, std::size_t size) {
    switch (shape) {
        case GraphShape::RandomDag:
            return makeRandomDag(size, kRandomParents);
        case GraphShape::Chain:
            return makeChain(size);
        case GraphShape::Lattice:
            return makeLayered(size, kLatticeWidth);
    }
    // Reached only by a value outside the named enumerators, which gives a default-built graph.
    return {};
}

std::size_t leafSideNode(const BenchGraph& graph) {
    const std::size_t n = graph.nodeCount();
    std::vector<std::uint8_t> hasChild(n, 0);
    for (const std::uint32_t parent : graph.parents) {
        hasChild[parent] = 1;
    }
    // The scan starts 1 % plus one node before the end: for n = 2000 at 2000 - 20 - 1 = 1979.
    // Below 100 nodes n / 100 is 0, so only the last node is looked at. The graph must have at
    // least one node, or the unsigned subtraction wraps.
    for (std::size_t t = n - n / 100 - 1; t < n; ++t) {
        if (hasChild[t] != 0) {
            return t;
        }
    }
    return n - 1;
}

// Works out both expected outcomes once, so that run() only compares and can be repeated on the
// same case. The failing flags must be set before expectRefresh() is called, as both outcomes
// depend on them.
ScenarioCase::ScenarioCase(const Scenario& scenario)
    : scenario_(scenario), graph_(buildScenarioGraph(scenario.shape, scenario.size)) {
    host_ = std::make_unique<CompareHost>(graph_);
    const std::size_t n = graph_.nodeCount();

    std::vector<std::uint8_t> failing(n, 0);
    if (scenario_.failingRoots) {
        // Roots are taken from the front of the order and the loop stops at the first node with a
        // parent, so a later root would not fail. Each one is marked both in the local flags and
        // in the host, which keeps the expectation and the objects' behaviour in step.
        for (std::size_t t = 0; t < n && graph_.offsets[t + 1] == graph_.offsets[t]; ++t) {
            failing[t] = 1;
            host_->setFailing(t, true);
        }
    }

    if (scenario_.reportLastOnly) {
        // The checks still demand all n nodes, so this setting needs a graph where every node is
        // an ancestor of the last one, as in a chain.
        reported_.push_back(n - 1);
    } else {
        // In the order of the host's object table (by name number), which is
        // not the graph's order.
        reported_.reserve(n);
        for (std::size_t k = 0; k < n; ++k) {
            reported_.push_back(host_->indexOfNumber(k));
        }
    }

    // The first refresh finds every node new, so pending.
    const std::vector<std::uint8_t> allPending(n, 1);
    first_ = expectRefresh(graph_, allPending, nullptr, failing);
    switch (scenario_.phase) {
        case Phase::FullRefresh:
            timed_ = first_;
            break;
        case Phase::SecondRefresh:
            // Starts from what the first refresh left pending. Without failing objects that is
            // nothing, so the expected number of updates is 0.
            timed_ = expectRefresh(graph_, first_.pending, &first_, failing);
            break;
        case Phase::OneModified: {
            modified_ = leafSideNode(graph_);
            std::vector<std::uint8_t> pending = first_.pending;
            // Only the reported node is marked here; the sweep in expectRefresh() spreads the
            // pending state to its descendants.
            pending[modified_] = 1;
            timed_ = expectRefresh(graph_, pending, &first_, failing);
            break;
        }
    }
}

std::string ScenarioCase::nodeLabel(std::size_t t) const {
    return "node " + host_->info(t).name() + " (graph index " + std::to_string(t) + ")";
}

std::string ScenarioCase::run(ContenderKind kind, std::size_t batch, Sample& sample) {
    try {
        std::vector<std::unique_ptr<Contender>> contenders;
        // Reserved before the live bytes are read, so the vector's own storage is not counted in
        // the run's peak.
        contenders.reserve(batch);
        host_->resetCounters();
        const std::size_t before = liveBytes();
        resetPeakBytes();

        for (std::size_t k = 0; k < batch; ++k) {
            contenders.push_back(makeContender(kind, *host_));
            for (const std::size_t t : reported_) {
                contenders.back()->report(host_->info(t));
            }
        }
        // The first refresh is untimed here and checked on its own, so a fault in it is not blamed
        // on the timed one.
        if (scenario_.phase != Phase::FullRefresh) {
            for (const auto& contender : contenders) {
                contender->refreshAndUpdate();
            }
            if (std::string wrong = check(first_, batch); !wrong.empty()) {
                return "first refresh: " + wrong;
            }
            // check() compares exact counts. Without this reset a batch of 4 would show 8 parent
            // requests per node after the timed refresh instead of 4.
            host_->resetCounters();
        }

        const bool modify = scenario_.phase == Phase::OneModified;
        // Looked up before the clock starts, to keep the lookup out of the timing. In the other
        // phases modified_ is 0 and the reference goes unused.
        const NodeInfo& modified = host_->info(modified_);
        const Clock::time_point start = Clock::now();
        for (const auto& contender : contenders) {
            if (modify) {
                // The report belongs to the cost of a change, so it is made inside the timed span.
                contender->report(modified);
            }
            contender->refreshAndUpdate();
        }
        const Clock::time_point stop = Clock::now();
        // Read before the checks below, whose own vectors and strings could raise the peak. Unlike
        // the times, it covers the whole batch and is not divided.
        sample.peakBytes = peakBytes() - before;
        sample.refreshSeconds = secondsBetween(start, stop) / static_cast<double>(batch);

        // The contenders share one host, so its counters hold the sum over the batch and are
        // checked once; the answers are checked for each contender.
        if (std::string wrong = check(timed_, batch); !wrong.empty()) {
            return wrong;
        }
        for (const auto& contender : contenders) {
            if (std::string wrong = checkAnswers(*contender, timed_); !wrong.empty()) {
                return wrong;
            }
        }

        const Clock::time_point destroyStart = Clock::now();
        // Destroys the contenders but keeps the vector's storage. When a check fails or something
        // throws, this point is not reached: they are destroyed untimed on leaving the scope, and
        // destroySeconds keeps its earlier value.
        contenders.clear();
        const Clock::time_point destroyStop = Clock::now();
        sample.destroySeconds =
            secondsBetween(destroyStart, destroyStop) / static_cast<double>(batch);
        return std::string();
    } catch (const std::exception& error) {
        return std::string("threw: ") + error.what();
    }
}

// Counts come first, then order. The first mismatch in graph order is returned, so a message tends
// to name a node near the cause rather than one of its descendants.
std::string ScenarioCase::check(const Expected& expected, std::size_t batch) const {
    const std::size_t n = graph_.nodeCount();
    for (std::size_t t = 0; t < n; ++t) {
        const CompareObject& object = host_->object(t);
        // Holds for nodes that are not pending too: every refresh asks each object for its parents
        // exactly once.
        if (object.parentRequests != batch) {
            return nodeLabel(t) + " was asked for its parents " +
                   std::to_string(object.parentRequests) + " times in " + std::to_string(batch) +
                   " refreshes (expected once per refresh)";
        }
        const std::size_t wanted = expected.updated[t] != 0 ? batch : 0;
        if (object.updates != wanted) {
            // The role only words the message. The order of the tests matters: a failing root is
            // also expected to be updated, and a blocked node also has updated at 0, so the more
            // specific case has to come first.
            std::string role = "a pending node";
            if (object.fails) {
                role = "a failing root, to be tried once per refresh";
            } else if (expected.blocked[t] != 0) {
                role = "blocked by an error above it, never to be updated";
            } else if (expected.updated[t] == 0) {
                role = "not pending, never to be updated";
            }
            return nodeLabel(t) + " (" + role + ") was updated " +
                   std::to_string(object.updates) + " times in " + std::to_string(batch) +
                   " refreshes (expected " + std::to_string(wanted) + ")";
        }
    }
    // Parents first: in the last refresh, every updated node's updated
    // parents were updated before it.
    for (std::size_t t = 0; t < n; ++t) {
        if (expected.updated[t] == 0) {
            continue;
        }
        for (std::size_t at = graph_.offsets[t]; at < graph_.offsets[t + 1]; ++at) {
            const std::uint32_t parent = graph_.parents[at];
            // A parent that this refresh does not update has no place in the order and is passed
            // over.
            if (expected.updated[parent] != 0 &&
                host_->object(parent).lastUpdate > host_->object(t).lastUpdate) {
                return nodeLabel(t) + " was updated before its parent " + nodeLabel(parent);
            }
        }
    }
    return std::string();
}

std::string ScenarioCase::checkAnswers(const Contender& contender,
                                       const Expected& expected) const {
    const std::size_t n = graph_.nodeCount();
    if (const std::size_t held = contender.nodeCount(); held != n) {
        return "holds " + std::to_string(held) + " nodes, expected " + std::to_string(n);
    }
    // Compares an answer with the expected flags as sets, in any order. The first loop rejects
    // unknown, repeated and wrong names; the second finds those left out.
    const auto sameSet = [&](const std::vector<NodeInfo>& answer,
                             const std::vector<std::uint8_t>& wanted,
                             const char* what) -> std::string {
        std::vector<std::uint8_t> seen(n, 0);
        for (const NodeInfo& node : answer) {
            const std::size_t t = host_->indexOf(node.name());
            // indexOf() gives n for a name the host does not know, so this test must come before t
            // is used as an index.
            if (t == n || node.type() != host_->type()) {
                return std::string("names an unknown node as ") + what;
            }
            if (seen[t] != 0 || wanted[t] == 0) {
                return nodeLabel(t) + (seen[t] != 0 ? " is named twice as " : " is wrongly ") +
                       what;
            }
            seen[t] = 1;
        }
        for (std::size_t t = 0; t < n; ++t) {
            if (wanted[t] != 0 && seen[t] == 0) {
                return nodeLabel(t) + " is not " + what;
            }
        }
        return std::string();
    };
    if (std::string wrong = sameSet(contender.inError(), expected.inError, "in error");
        !wrong.empty()) {
        return wrong;
    }
    return sameSet(contender.blockedByError(), expected.blocked, "blocked by error");
}

std::vector<Scenario> scenarios(bool large, bool smoke) {
    std::vector<Scenario> list;
    const auto add = [&](const char* id, const char* title, GraphShape shape, Phase phase,
                         std::vector<std::size_t> sizes, bool lastOnly, bool failing) {
        // One scenario per size, all under the same id. The last field, measureDestroy, starts as
        // false.
        for (const std::size_t size : sizes) {
            list.push_back(Scenario{id, title, shape, size, phase, lastOnly, failing, false});
        }
    };
    using Sizes = std::vector<std::size_t>;
    // The smoke sizes win when both flags are set.
    const Sizes s1 = smoke ? Sizes{200, 2000} : large ? Sizes{10000, 100000, 1000000}
                                                      : Sizes{10000, 100000};
    const Sizes s2 = smoke ? Sizes{2000} : Sizes{100000, 1000000};
    // These are levels, so 40 means 120 nodes. The paths triple with each level: at 10 levels a
    // bottom node already has 3^9 = 19683 paths up to the first level.
    const Sizes lattice = smoke ? Sizes{10, 40} : Sizes{10, 20, 40};
    const Sizes steady = smoke ? Sizes{2000} : large ? Sizes{100000, 1000000} : Sizes{100000};

    add("S1", "random DAG, 3 parents, full refresh", GraphShape::RandomDag, Phase::FullRefresh,
        s1, false, false);
    // Has to follow the S1 call directly, since back() is then S1 at its last and largest size,
    // 1000000 nodes.
    if (large && !smoke) {
        list.back().measureDestroy = true;
    }
    add("S2", "chain, full refresh (last node reported)", GraphShape::Chain, Phase::FullRefresh,
        s2, true, false);
    add("S3", "lattice 3 wide, full refresh", GraphShape::Lattice, Phase::FullRefresh, lattice,
        false, false);
    add("S4", "random DAG, second refresh, nothing changed", GraphShape::RandomDag,
        Phase::SecondRefresh, steady, false, false);
    // With 10 levels only the 3 roots are expected to be tried; the other 27 nodes are blocked.
    add("S5", "lattice 3 wide, failing roots", GraphShape::Lattice, Phase::FullRefresh, lattice,
        false, true);
    add("S6", "random DAG, one leaf-side node modified", GraphShape::RandomDag,
        Phase::OneModified, steady, false, false);
    return list;
}

}  // namespace bench
