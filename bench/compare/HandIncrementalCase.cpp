// H1-H6: one change, the library in incremental mode against the
// hand-written incremental host.
#include "compare/HandIncrementalCase.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <memory>
#include <utility>

#include "AllocationCounter.h"
#include "compare/ChangedNode.h"
#include "compare/Contender.h"
#include "compare/Format.h"
#include "compare/Scenario.h"
#include "compare/SettledGraph.h"

namespace bench {

namespace {

using Clock = std::chrono::steady_clock;

// Position 0 is the library and position 1 the hand-written host everywhere below: contenders_,
// batch, times and the two-element arrays of HandRow all follow this order. Ratios divide entry 0
// by entry 1, and the printed columns are fixed to it, so the two must not be swapped here alone.
constexpr ContenderKind kKinds[2] = {ContenderKind::Depgraph, ContenderKind::HandIncremental};

// The targets of the ratio depgraph / hand-written.
constexpr double kIncrementalTarget = 2.0;
// Applies to the H4 and H5 kinds only. The star also runs with the cutoff on but is held to
// kIncrementalTarget.
constexpr double kCutoffTarget = 4.0;
// Bounds how much the library's own time may grow between two rows of one case; it is not a ratio
// between the contenders.
constexpr double kCutoffGrowthTarget = 1.5;
constexpr double kMemoryTarget = 1.6;

// The change cutoff is on in both contenders.
bool withCutoff(ChangeKind kind) {
    // The answer sets the contenders' modes, the set of nodes expected to be updated and the
    // memory line a row competes for. A new kind that needs the cutoff must be added here, or it
    // runs without it.
    return kind == ChangeKind::CutoffAnswersZero || kind == ChangeKind::CutoffChildrenZero ||
           kind == ChangeKind::WideFanOut;
}

const char* titleOf(const ChangeCase& change) {
    switch (change.kind) {
        case ChangeKind::LeafSide:
            return "random DAG, one leaf-side change";
        case ChangeKind::Reach:
            // An exact integer test: size 10000 with reach 1000 gives 10000 and the 10 % title,
            // while reach 100 gives 1000 and the 1 % title. A reach that is not exactly a tenth of
            // the size gets the 1 % title.
            return change.reach * 10 == change.size ? "random DAG, a change reaching about 10 %"
                                                    : "random DAG, a change reaching about 1 %";
        case ChangeKind::CutoffAnswersZero:
            return "cutoff on, random DAG, a node answers 0";
        case ChangeKind::CutoffChildrenZero:
            return "cutoff on, that node answers Updated, each child 0";
        case ChangeKind::WideFanOut:
            return "cutoff on, a star's centre changes, all answer Updated";
        default:
            return "?";
    }
}

// The two contenders of one row, settled, and checked runs of the change.
class HandRun {
public:
    // The graph is kept by reference and must outlive this object. Both masks hold one byte per
    // node, indexed like the graph's nodes.
    HandRun(SettledGraph& graph, std::size_t changed, std::vector<std::uint8_t> updated,
            RefreshModes modes)
        : graph_(graph),
          changed_(changed),
          onlyChanged_(graph.nodeCount(), 0),
          updated_(std::move(updated)),
          modes_(modes) {
        // Used as the mask of nodes that may be asked for their parents, since a change reports
        // this node alone.
        onlyChanged_[changed_] = 1;
    }

    // Builds and settles contender k, then runs the change twice; returns the
    // peak bytes allocated up to the end of the first, the bytes still held
    // after the second in `held`, and the second's time in `seconds`.
    std::size_t settle(std::size_t k, double& seconds, std::size_t& held, std::string& failure) {
        CompareHost& host = graph_.host();
        const std::size_t n = graph_.nodeCount();
        // The baseline is taken before the contender exists, so its own construction counts. When
        // the second contender is settled the first is still alive, and subtracting the baseline
        // keeps the first one's memory out of the second's figures.
        const std::size_t before = liveBytes();
        resetPeakBytes();
        contenders_[k] = makeContender(kKinds[k], host, modes_);
        host.resetCounters();
        for (std::size_t number = 0; number < n; ++number) {
            contenders_[k]->report(host.info(host.indexOfNumber(number)));
        }
        contenders_[k]->refreshAndUpdate();
        // In the first refresh every node must be both asked and updated once, even with the
        // cutoff on and some nodes answering 0: each node was reported itself, so none depends on
        // a parent's answer to be reached.
        const std::vector<std::uint8_t> all(n, 1);
        failure = graph_.checkChanges(1, all, all, "first refresh");
        if (failure.empty()) {
            failure = run(k, 1, seconds);
        }
        // Read before the second change, so the peak covers building, settling and one change.
        // After a failure the value is still returned, but measureHand() looks at the failure
        // first and drops it.
        const std::size_t peak = peakBytes() - before;
        // The first change may do once what later ones need not (the
        // library counts the graph's depths on its first change that goes by
        // depth): the sample size is taken from a second one.
        if (failure.empty()) {
            failure = run(k, 1, seconds);
        }
        held = liveBytes() - before;
        if (failure.empty()) {
            failure = checkUpToDate(k);
        }
        return peak;
    }

    // `count` changes in contender k, checked; the seconds per change. Kept
    // out of line so that a profiler can collect the changes alone
    // (`--toggle-collect='*HandRun::run*'`), without the settling refresh.
    [[gnu::noinline]] std::string run(std::size_t k, std::size_t count, double& seconds) {
        // Needs settle(k) to have filled the slot, and a count of at least 1, because the time is
        // divided by it.
        Contender& contender = *contenders_[k];
        const NodeInfo& node = graph_.host().info(changed_);
        // The counters are reset before the clock starts and checked after it stops, so neither is
        // part of the measured time.
        graph_.host().resetCounters();
        const Clock::time_point start = Clock::now();
        for (std::size_t change = 0; change < count; ++change) {
            contender.report(node);
            contender.refreshAndUpdate();
        }
        const Clock::time_point stop = Clock::now();
        seconds = std::chrono::duration<double>(stop - start).count() / static_cast<double>(count);
        // The counters add up over the whole batch, so the check is given the count: a batch of 50
        // is judged as 50 changes, not one. `seconds` is set even when the check fails, so callers
        // test the returned text before using it.
        return graph_.checkChanges(count, onlyChanged_, updated_, "the change");
    }

    // What contender k says of itself: every node held, none pending, in
    // error or blocked.
    std::string checkUpToDate(std::size_t k) const {
        const Contender& contender = *contenders_[k];
        const std::size_t n = graph_.nodeCount();
        if (const std::size_t held = contender.nodeCount(); held != n) {
            return "holds " + std::to_string(held) + " nodes, expected " + std::to_string(n);
        }
        // Names one node and counts the others: three nodes give "(and 2 more)". An empty list
        // gives an empty text, which means no fault found, and returning early also keeps size() -
        // 1 from wrapping.
        const auto first = [&](const std::vector<NodeInfo>& nodes, const char* what) {
            if (nodes.empty()) {
                return std::string();
            }
            return "node " + nodes.front().name() + " is " + what + " (and " +
                   std::to_string(nodes.size() - 1) + " more)";
        };
        // The first kind found is the only one reported. In the hand-written host a node in error
        // or blocked also stays pending, so there such a node shows up as "still pending".
        std::string wrong = first(contender.pending(), "still pending");
        if (wrong.empty()) {
            wrong = first(contender.inError(), "in error");
        }
        if (wrong.empty()) {
            wrong = first(contender.blockedByError(), "blocked by error");
        }
        return wrong;
    }

private:
    SettledGraph& graph_;
    std::size_t changed_;
    std::vector<std::uint8_t> onlyChanged_;
    std::vector<std::uint8_t> updated_;
    RefreshModes modes_;
    // Filled one at a time by settle() and then both kept alive, so that the timed rounds can
    // alternate between them.
    std::unique_ptr<Contender> contenders_[2];
};

}  // namespace

// Describes the case, prepares the host's answers, then settles, times and rechecks both
// contenders. A failed check returns the row early with `failure` set and the later figures left
// at their defaults. An exception while the contenders run becomes a failure too, but one thrown
// while the graph is built reaches the caller.
HandRow measureHand(const ChangeCase& change, const ChangeOptions& options) {
    HandRow row;
    row.id = change.id;
    row.title = titleOf(change);
    row.cutoff = withCutoff(change.kind);
    // Narrower than row.cutoff: in the star every object answers Updated, so the cutoff saves no
    // updates and the row is judged by the ordinary target.
    const bool cutoffCase = change.kind == ChangeKind::CutoffAnswersZero ||
                            change.kind == ChangeKind::CutoffChildrenZero;
    row.target = cutoffCase ? kCutoffTarget : kIncrementalTarget;
    SettledGraph graph(change.kind == ChangeKind::WideFanOut
                           ? makeStar(change.size)
                           : buildScenarioGraph(GraphShape::RandomDag, change.size));
    const BenchGraph& dag = graph.graph();
    const std::size_t n = graph.nodeCount();
    row.nodes = n;
    row.edges = dag.edgeCount();

    std::size_t changed = 0;  // the star's centre
    if (change.kind == ChangeKind::LeafSide) {
        changed = leafSideNode(dag);
    } else if (change.kind != ChangeKind::WideFanOut) {
        changed = nodeWithDescendants(graph, change.reach);
    }
    // The answers are set before the expected updates are worked out and before a contender is
    // built, so the prediction and all the runs see the same host behaviour.
    if (change.kind == ChangeKind::CutoffAnswersZero) {
        graph.host().setUnchanged(changed, true);
    } else if (change.kind == ChangeKind::CutoffChildrenZero) {
        // Starting after the changed node relies on the graph order placing parents before their
        // children. The parents of t are the entries from offsets[t] up to, not including,
        // offsets[t + 1]: offsets 4 and 7 mean entries 4, 5 and 6.
        for (std::size_t t = changed + 1; t < n; ++t) {
            const auto first = dag.parents.begin() + static_cast<std::ptrdiff_t>(dag.offsets[t]);
            const auto last = dag.parents.begin() + static_cast<std::ptrdiff_t>(dag.offsets[t + 1]);
            if (std::find(first, last, changed) != last) {
                graph.host().setUnchanged(t, true);
            }
        }
    }
    row.node = graph.host().info(changed).name() + " (index " + std::to_string(changed) + ")";
    // The marked set includes the changed node itself, hence the subtraction: a star with 1000
    // children marks 1001 nodes and has 1000 descendants.
    row.descendants = countSet(graph.withDescendants(changed)) - 1;
    std::vector<std::uint8_t> updated = expectUpdated(graph, changed, row.cutoff);
    // Counted here because the mask is moved into HandRun below.
    row.updatedNodes = countSet(updated);

    try {
        HandRun runs(graph, changed, std::move(updated), RefreshModes{true, row.cutoff});
        const auto fail = [&](std::size_t k, const std::string& what) {
            row.failure = std::string(contenderName(kKinds[k])) + ": " + what;
        };
        // A smoke run keeps one change per sample; otherwise each contender gets its own count
        // from the time of its second change.
        std::size_t batch[2] = {1, 1};
        for (std::size_t k = 0; k < 2; ++k) {
            double each = 0;
            std::size_t held = 0;
            std::string failure;
            const std::size_t peak = runs.settle(k, each, held, failure);
            if (!failure.empty()) {
                fail(k, failure);
                return row;
            }
            row.bytesPerNode[k] = static_cast<double>(peak) / static_cast<double>(n);
            row.heldBytesPerNode[k] = static_cast<double>(held) / static_cast<double>(n);
            if (!options.smoke) {
                batch[k] = changesPerSample(each, options.minSampleSeconds);
            }
        }
        std::vector<double> times[2];
        const std::size_t rounds = options.smoke ? 1 : options.reps;
        for (std::size_t round = 0; round < rounds; ++round) {
            for (std::size_t turn = 0; turn < 2; ++turn) {
                // Round 0 runs contender 0 then 1, round 1 runs 1 then 0, so neither always has
                // the place after the other.
                const std::size_t k = (round + turn) % 2;
                double seconds = 0;
                if (std::string wrong = runs.run(k, batch[k], seconds); !wrong.empty()) {
                    fail(k, wrong);
                    return row;
                }
                times[k].push_back(seconds);
            }
            // Each contender has added exactly one time in this round, so both have an entry at
            // this index. Pairing times taken close together lets a slowdown that hits both
            // largely cancel out.
            row.ratios.push_back(times[0][round] / times[1][round]);
        }
        for (std::size_t k = 0; k < 2; ++k) {
            // Repeated after the last round, because run() checks the host's counters but not what
            // the contender itself still lists as pending, in error or blocked.
            if (std::string wrong = runs.checkUpToDate(k); !wrong.empty()) {
                fail(k, wrong);
                return row;
            }
            row.seconds[k] = median(times[k]);
        }
    } catch (const std::exception& error) {
        row.failure = std::string("threw: ") + error.what();
    }
    return row;
}

namespace {

const char* verdict(bool met) { return met ? "met" : "**not met**"; }

}  // namespace

void printHand(const std::vector<HandRow>& rows, const ChangeOptions& options) {
    std::printf(
        "\n**H1-H6: one change, incremental refresh, depgraph against the hand-written "
        "incremental host**\n\n"
        "| case | nodes | edges | node changed | descendants | nodes updated | depgraph µs | "
        "hand-written µs | ratio | ratio range | target | depgraph B/node | hand-written "
        "B/node | memory ratio |\n"
        "|---|---:|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const HandRow& row : rows) {
        std::printf("| %s %s | %s | %s | %s | %s | %s | ", row.id.c_str(), row.title.c_str(),
                    withSeparators(row.nodes).c_str(), withSeparators(row.edges).c_str(),
                    row.node.c_str(), withSeparators(row.descendants).c_str(),
                    withSeparators(row.updatedNodes).c_str());
        // The prefix has already filled six of the fourteen columns; this text fills the other
        // eight, so the table keeps its shape.
        if (row.failed()) {
            std::printf("CHECK FAILED | | | | | | | |\n");
            continue;
        }
        // Needs at least one ratio, which a row that did not fail has as long as options.reps is
        // at least 1.
        const auto [low, high] = std::minmax_element(row.ratios.begin(), row.ratios.end());
        // The median of the per-round ratios can differ from the quotient of the two printed
        // times: 10, 20, 30 against 10, 5, 20 gives ratios 1, 4 and 1.5, so 1.5, while the medians
        // 20 and 10 would give 2.
        const double ratio = median(row.ratios);
        std::printf("%s | %s | %s | %s-%s | %s %s | %.0f | %.0f | %s |\n",
                    microseconds(row.seconds[0]).c_str(), microseconds(row.seconds[1]).c_str(),
                    factor(ratio).c_str(), factor(*low).c_str(), factor(*high).c_str(),
                    factor(row.target).c_str(), verdict(ratio <= row.target),
                    row.bytesPerNode[0], row.bytesPerNode[1],
                    factor(row.bytesPerNode[0] / row.bytesPerNode[1]).c_str());
    }
    std::printf("\n");
    for (const char* id : {"H4", "H5"}) {
        const HandRow* fewest = nullptr;
        const HandRow* most = nullptr;
        for (const HandRow& row : rows) {
            if (row.id != id || row.failed()) {
                continue;
            }
            if (fewest == nullptr || row.descendants < fewest->descendants) {
                fewest = &row;
            }
            if (most == nullptr || row.descendants > most->descendants) {
                most = &row;
            }
        }
        // Growth needs two sizes. With a single row, or rows of equal descendant counts, both
        // pointers stay on the first one and the line is left out.
        if (fewest == nullptr || fewest == most) {
            continue;
        }
        // For example, 2.0 µs at the fewest descendants and 2.6 µs at the most is a growth of 1.3,
        // within the 1.5 allowed. Only the library's growth gets a verdict; the hand-written
        // host's is printed for comparison.
        const double growth = most->seconds[0] / fewest->seconds[0];
        std::printf(
            "- %s growth from %s to %s descendants: depgraph %s, hand-written %s (target for "
            "depgraph: at most %.1fx): %s\n",
            id, withSeparators(fewest->descendants).c_str(),
            withSeparators(most->descendants).c_str(), factor(growth).c_str(),
            factor(most->seconds[1] / fewest->seconds[1]).c_str(), kCutoffGrowthTarget,
            verdict(growth <= kCutoffGrowthTarget));
    }
    // Memory at the largest graph of each set of modes.
    for (const bool cutoff : {true, false}) {
        const HandRow* largest = nullptr;
        for (const HandRow& row : rows) {
            // The star rows compete here as well, since they run with the cutoff on. Between
            // graphs of equal size the earlier row is kept.
            if (row.cutoff == cutoff && !row.failed() &&
                (largest == nullptr || row.nodes > largest->nodes)) {
                largest = &row;
            }
        }
        if (largest == nullptr) {
            continue;
        }
        const double memory = largest->bytesPerNode[0] / largest->bytesPerNode[1];
        // Only the line with the cutoff on carries a target and verdict; the other prints its
        // ratio alone.
        const std::string target = cutoff ? " (target at most " + factor(kMemoryTarget) +
                                                "): " + verdict(memory <= kMemoryTarget)
                                          : std::string();
        std::printf(
            "- Peak memory with incremental refresh %s (%s, %s nodes): depgraph %.0f B/node, "
            "hand-written %.0f B/node, %s%s; held after the first change %.0f and %.0f "
            "B/node, %s\n",
            cutoff ? "and the cutoff on" : "on, the cutoff off", largest->id.c_str(),
            withSeparators(largest->nodes).c_str(), largest->bytesPerNode[0],
            largest->bytesPerNode[1], factor(memory).c_str(), target.c_str(),
            largest->heldBytesPerNode[0], largest->heldBytesPerNode[1],
            factor(largest->heldBytesPerNode[0] / largest->heldBytesPerNode[1]).c_str());
    }
    // A smoke run does one round without repeats, so this account of the sampling would not fit
    // it.
    if (!options.smoke) {
        std::printf(
            "- H times: medians of %zu rounds per contender, the contenders taking turns; a "
            "change is repeated back to back to last at least %.0f ms (each contender its own "
            "count), the mean taken; caches warm. The ratio is the median of the rounds' "
            "ratios. Memory: the peak of the bytes a contender allocated from before it was "
            "built to the end of its first change (settled with its modes on), per node; held: "
            "what it still had allocated then.\n",
            options.reps, options.minSampleSeconds * 1000);
    }
}

}  // namespace bench
